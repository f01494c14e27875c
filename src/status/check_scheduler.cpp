/*
 * Decides when each target is checked and how many checks run together. plan_round sets a timer
 * for the next round; start_round queues the targets that are not backed off, one queue per
 * server; pump starts checks while the limits allow. Each answer comes back through finished,
 * which frees its slot, updates the service's backoff, hands the result to the sink and pumps
 * again. Nothing is locked, so calls, timers and answers must share one thread.
 */
#include "status/check_scheduler.hpp"

#include <algorithm>
#include <utility>

#include "status/service_address.hpp"

namespace quenzar {

CheckScheduler::CheckScheduler(ServiceProbe& probe, CheckClock& clock, ScheduleOptions options, ResultSink on_result,
                               std::function<double()> random)
    : probe_(probe), clock_(clock), options_(options), on_result_(std::move(on_result)), random_(std::move(random)) {
    // With a limit of 0 nothing would start, so both limits are at least 1. The cap may not lie
    // below max_in_flight, because std::clamp needs ordered bounds.
    options_.max_in_flight = std::max<std::size_t>(options_.max_in_flight, 1);
    options_.in_flight_cap = std::max(options_.in_flight_cap, options_.max_in_flight);
    options_.per_host = std::max<std::size_t>(options_.per_host, 1);
}

// The round task and the probes' callbacks hold `this`, so both are stopped before the members go.
CheckScheduler::~CheckScheduler() {
    if (round_task_) clock_.cancel(*round_task_);
    for (const auto& [probe_id, id] : running_) probe_.cancel(probe_id);
}

std::optional<std::chrono::milliseconds> CheckScheduler::interval() const {
    if (entries_.empty()) return std::nullopt;
    if (visible_) return options_.visible_interval;
    if (hidden_checks_) return options_.hidden_interval;
    return std::nullopt;
}

std::size_t CheckScheduler::in_flight_limit() const {
    // Enough that a round of checks that all wait the whole limit ends in half an interval.
    const auto budget = std::max<std::int64_t>(options_.visible_interval.count() / 2, 1);
    // Rounded up: with the default options the budget is 30000 ms, so 100 targets need 500000 /
    // 30000, hence 17 checks at once, while 96 or fewer stay at the minimum of 16.
    const auto worst = static_cast<std::int64_t>(entries_.size()) * options_.check_limit.count();
    const auto wanted = static_cast<std::size_t>((worst + budget - 1) / budget);
    return std::clamp(wanted, options_.max_in_flight, options_.in_flight_cap);
}

void CheckScheduler::plan_round() {
    if (round_task_) {
        clock_.cancel(*round_task_);
        round_task_.reset();
    }
    const auto every = interval();
    if (!every) return;
    // Maps [0, 1) to plus or minus the jitter: at 60000 ms and 0.1, a random 0 gives 54000 ms, 0.5
    // gives 60000 and values near 1 come close to 66000.
    const double spread = options_.jitter * (2.0 * random_() - 1.0);
    const auto delay = std::chrono::milliseconds(
        std::max<std::int64_t>(1, static_cast<std::int64_t>(static_cast<double>(every->count()) * (1.0 + spread))));
    round_task_ = clock_.after(delay, [this] {
        round_task_.reset();
        start_round();
    });
}

void CheckScheduler::start_round() {
    // Raised before the round's checks start, since finished compares it with `answered` and
    // `failed` to count a service's miss once per round.
    ++round_;
    for (auto& [id, entry] : entries_) {
        auto service = services_.find(entry.service);
        // A service backed off keeps its last result for this round.
        if (service != services_.end() && service->second.skip > 0) continue;
        enqueue(id);
    }
    // Counted down after the loop, so that all targets of a service see the same value: a skip of
    // 1 leaves out this round and lets the next one check.
    for (auto& [key, service] : services_) {
        if (service.skip > 0) service.skip -= 1;
    }
    pump();
    plan_round();
}

void CheckScheduler::enqueue(const std::string& id) {
    Entry& entry = entries_.at(id);
    // A target already waiting or being checked is not checked twice.
    if (entry.queued || entry.probe) return;
    entry.queued = true;
    hosts_[entry.server].waiting.push_back(id);
}

// Each pass starts at most one check per host; the loop ends when a pass starts none or the
// overall limit is reached.
void CheckScheduler::pump() {
    const std::size_t limit = in_flight_limit();
    // Hosts take turns, one check each per pass, so that one host with many tiles does not hold
    // up the others.
    bool progress = true;
    while (progress && running_.size() < limit) {
        progress = false;
        for (auto it = hosts_.begin(); it != hosts_.end() && running_.size() < limit;) {
            Host& host = it->second;
            // Ids whose entry is gone, no longer queued or now on another server are thrown away
            // here, so drop need not search the queues. An id can stand here twice: the first copy
            // starts the check and clears the flag, the second is then discarded.
            while (!host.waiting.empty()) {
                auto found = entries_.find(host.waiting.front());
                if (found != entries_.end() && found->second.queued && found->second.server == it->first) break;
                host.waiting.pop_front();
            }
            if (!host.waiting.empty() && host.running < options_.per_host) {
                Entry& entry = entries_.at(host.waiting.front());
                host.waiting.pop_front();
                start(entry);
                progress = true;
            }
            if (host.waiting.empty() && host.running == 0) {
                it = hosts_.erase(it);
            } else {
                ++it;
            }
        }
    }
}

void CheckScheduler::start(Entry& entry) {
    entry.queued = false;
    // Copied for the callback, which must not refer to an entry that set_targets may erase.
    const std::string id = entry.target.id;
    // A target that goes or changes address meanwhile has its check cancelled, so the answer
    // belongs to the target as it is.
    const ServiceProbe::ProbeId probe_id = probe_.start_with(
        entry.target.url, entry.target.options, [this, id](const ProbeOutcome& outcome) { finished(id, outcome); });
    entry.probe = probe_id;
    running_.emplace(probe_id, id);
    hosts_[entry.server].running += 1;
}

void CheckScheduler::finished(const std::string& id, const ProbeOutcome& outcome) {
    auto it = entries_.find(id);
    if (it == entries_.end() || !it->second.probe) return;
    Entry& entry = it->second;
    running_.erase(*entry.probe);
    entry.probe.reset();
    if (auto host = hosts_.find(entry.server); host != hosts_.end() && host->second.running > 0)
        host->second.running -= 1;

    Service& service = services_[entry.service];
    if (outcome.http_status > 0) {
        // Clears the failures, the skip and the kept outcome together. With the round marked as
        // answered, a later miss in it is only delivered and does not back off the service.
        service = Service{};
        service.answered = round_;
    } else if (service.answered != round_) {
        // Nothing of this service answered in this round: once per round it counts as a miss, and
        // its targets still waiting take this result instead of waiting for theirs.
        if (service.failed != round_) {
            service.failed = round_;
            service.failures += 1;
            const std::int64_t every =
                std::max<std::int64_t>(interval().value_or(options_.visible_interval).count(), 1);
            // The longest skip that keeps checks within max_backoff: 600000 / 60000 - 1 leaves out
            // 9 rounds and checks in the tenth. At the hidden interval of 300000 it is 1.
            const int most = static_cast<int>(std::max<std::int64_t>(options_.max_backoff.count() / every - 1, 0));
            // At the default visible interval, misses in a row give skips of 0, 1, 3, 7 and then 9
            // instead of 15. The shift stops at 16, so a long outage cannot overflow it.
            service.skip = std::min((1 << std::min(service.failures - 1, 16)) - 1, most);
        }
        service.outcome = outcome;
        // Ids are gathered first and looked up again for each delivery, because the sink may
        // change the targets or queues meanwhile.
        std::vector<std::string> sharing;
        if (auto host = hosts_.find(entry.server); host != hosts_.end()) {
            for (const auto& other : host->second.waiting) {
                auto found = entries_.find(other);
                if (found != entries_.end() && found->second.queued && found->second.service == entry.service) {
                    found->second.queued = false;
                    sharing.push_back(other);
                }
            }
        }
        deliver(entry, outcome);
        for (const auto& other : sharing) {
            if (auto found = entries_.find(other); found != entries_.end()) deliver(found->second, outcome);
        }
        pump();
        return;
    }
    deliver(entry, outcome);
    pump();
}

// Stored before the sink is called, so last_result already gives the new result there. The sink
// gets references into the entry, which last only as long as it does.
void CheckScheduler::deliver(Entry& entry, const ProbeOutcome& outcome) {
    entry.result = result_of(outcome, clock_.wall_ms());
    if (on_result_) on_result_(entry.target, *entry.result);
}

// Takes an entry out of the running checks before it is erased or replaced. It does not pump;
// using the freed slot is left to the caller.
void CheckScheduler::drop(Entry& entry) {
    if (entry.probe) {
        probe_.cancel(*entry.probe);
        running_.erase(*entry.probe);
        entry.probe.reset();
        if (auto host = hosts_.find(entry.server); host != hosts_.end() && host->second.running > 0) {
            host->second.running -= 1;
        }
    }
    // Its place in the queue is skipped when reached.
    entry.queued = false;
}

void CheckScheduler::add_entry(CheckTarget target) {
    Entry entry{std::move(target), {}, {}, {}, std::nullopt, false, std::nullopt};
    if (auto origin = service_origin(entry.target.url)) {
        entry.host = origin->host;
        entry.server = origin->endpoint();
        entry.service = origin->scheme + "://" + entry.server;
    } else {
        entry.host = entry.server = entry.service = entry.target.url;
    }
    const std::string id = entry.target.id;
    entries_.insert_or_assign(id, std::move(entry));
}

void CheckScheduler::set_targets(std::vector<CheckTarget> targets) {
    std::map<std::string, CheckTarget> wanted;
    for (auto& target : targets) {
        if (target.id.empty()) continue;
        wanted.insert_or_assign(target.id, std::move(target));
    }
    std::vector<std::string> fresh;
    for (auto it = entries_.begin(); it != entries_.end();) {
        auto kept = wanted.find(it->first);
        if (kept == wanted.end()) {
            drop(it->second);
            it = entries_.erase(it);
            continue;
        }
        // Another address, or other options for it, is checked again as a new target.
        if (kept->second.url != it->second.target.url || kept->second.options != it->second.target.options) {
            drop(it->second);
            fresh.push_back(it->first);
            // Assigning to an existing key keeps the map's iterators valid, so `it` can still be
            // advanced below. The new entry starts without a result.
            add_entry(std::move(kept->second));
        } else {
            // A new name or `always` is taken over without another check; the last result and a
            // running check stay.
            it->second.target = std::move(kept->second);
        }
        wanted.erase(kept);
        ++it;
    }
    for (auto& [id, target] : wanted) {
        add_entry(std::move(target));
        fresh.push_back(id);
    }
    // Services no target uses any more are forgotten.
    std::erase_if(services_, [this](const auto& service) {
        return std::none_of(entries_.begin(), entries_.end(),
                            [&](const auto& entry) { return entry.second.service == service.first; });
    });
    // Remembered so that rounds are planned again only when they have to begin or end; a changed
    // list does not push back a round already planned.
    const bool had_round = round_task_.has_value();
    if (visible_) {
        for (const auto& id : fresh) {
            Entry& entry = entries_.at(id);
            auto service = services_.find(entry.service);
            // A service backed off answers for it with what it last gave, without a check.
            if (service != services_.end() && service->second.skip > 0 && service->second.outcome) {
                deliver(entry, *service->second.outcome);
                continue;
            }
            enqueue(id);
        }
        pump();
    }
    // The first targets start the rounds; the last ones gone end them.
    if (had_round != interval().has_value()) plan_round();
}

void CheckScheduler::set_visible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    if (visible) {
        // Showing the window counts as a round: backed-off services are left out and their skips
        // go down by one.
        start_round();
        return;
    }
    // Checks under way finish; those waiting wait for the next round.
    for (auto& [id, entry] : entries_) entry.queued = false;
    for (auto it = hosts_.begin(); it != hosts_.end();) {
        it->second.waiting.clear();
        it = it->second.running == 0 ? hosts_.erase(it) : std::next(it);
    }
    plan_round();
}

void CheckScheduler::check_now(const std::vector<std::string>& ids) {
    if (!visible_) return;
    for (const auto& id : ids) {
        if (entries_.contains(id)) enqueue(id);
    }
    pump();
}

void CheckScheduler::set_hidden_checks(bool wanted) {
    if (wanted == hidden_checks_) return;
    hidden_checks_ = wanted;
    if (!visible_) plan_round();
}

// Counts the flags, not the queues, which may still hold ids to be discarded.
std::size_t CheckScheduler::waiting() const {
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const auto& entry) { return entry.second.queued; }));
}

bool CheckScheduler::host_busy(const std::string& host) const {
    return std::any_of(entries_.begin(), entries_.end(), [&host](const auto& entry) {
        return entry.second.host == host && (entry.second.queued || entry.second.probe);
    });
}

// The pointer is good until set_targets removes or replaces the target; a newer check overwrites
// what it points to.
const CheckResult* CheckScheduler::last_result(const std::string& id) const {
    auto found = entries_.find(id);
    return found != entries_.end() && found->second.result ? &*found->second.result : nullptr;
}

const CheckTarget* CheckScheduler::target(const std::string& id) const {
    auto found = entries_.find(id);
    return found != entries_.end() ? &found->second.target : nullptr;
}

}  // namespace quenzar
