#include "status/check_scheduler.hpp"

#include <algorithm>
#include <utility>

namespace quenzar {

CheckScheduler::CheckScheduler(ServiceProbe& probe, CheckClock& clock, ScheduleOptions options, ResultSink on_result,
                               std::function<double()> random)
    : probe_(probe), clock_(clock), options_(options), on_result_(std::move(on_result)), random_(std::move(random)) {
    options_.max_in_flight = std::max<std::size_t>(options_.max_in_flight, 1);
}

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

void CheckScheduler::plan_round() {
    if (round_task_) {
        clock_.cancel(*round_task_);
        round_task_.reset();
    }
    const auto every = interval();
    if (!every) return;
    const double spread = options_.jitter * (2.0 * random_() - 1.0);
    const auto delay = std::chrono::milliseconds(
        std::max<std::int64_t>(1, static_cast<std::int64_t>(static_cast<double>(every->count()) * (1.0 + spread))));
    round_task_ = clock_.after(delay, [this] {
        round_task_.reset();
        start_round();
    });
}

void CheckScheduler::start_round() {
    for (const auto& [id, entry] : entries_) enqueue(id);
    pump();
    plan_round();
}

void CheckScheduler::enqueue(const std::string& id) {
    Entry& entry = entries_.at(id);
    // A target already waiting or being checked is not checked twice.
    if (entry.queued || entry.probe) return;
    entry.queued = true;
    queue_.push_back(id);
}

void CheckScheduler::pump() {
    while (running_.size() < options_.max_in_flight && !queue_.empty()) {
        const std::string id = std::move(queue_.front());
        queue_.pop_front();
        auto found = entries_.find(id);
        if (found == entries_.end() || !found->second.queued) continue;
        Entry& entry = found->second;
        entry.queued = false;
        // A target that goes or changes address meanwhile has its check cancelled, so the answer
        // belongs to the target as it is.
        const ServiceProbe::ProbeId probe_id = probe_.start(entry.target.url, [this, id](ProbeOutcome outcome) {
            auto it = entries_.find(id);
            if (it == entries_.end() || !it->second.probe) return;
            running_.erase(*it->second.probe);
            it->second.probe.reset();
            it->second.result = result_of(outcome, clock_.wall_ms());
            if (on_result_) on_result_(it->second.target, *it->second.result);
            pump();
        });
        entry.probe = probe_id;
        running_.emplace(probe_id, id);
    }
}

void CheckScheduler::drop(Entry& entry) {
    if (entry.probe) {
        probe_.cancel(*entry.probe);
        running_.erase(*entry.probe);
        entry.probe.reset();
    }
    // Its place in the queue is skipped when reached.
    entry.queued = false;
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
        if (kept->second.url != it->second.target.url) {
            drop(it->second);
            it->second.result.reset();
            fresh.push_back(it->first);
        }
        it->second.target = std::move(kept->second);
        wanted.erase(kept);
        ++it;
    }
    for (auto& [id, target] : wanted) {
        entries_.emplace(id, Entry{std::move(target), std::nullopt, false, std::nullopt});
        fresh.push_back(id);
    }
    std::erase_if(queue_, [this](const std::string& id) {
        auto found = entries_.find(id);
        return found == entries_.end() || !found->second.queued;
    });
    const bool had_round = round_task_.has_value();
    if (visible_) {
        for (const auto& id : fresh) enqueue(id);
        pump();
    }
    // The first targets start the rounds; the last ones gone end them.
    if (had_round != interval().has_value()) plan_round();
}

void CheckScheduler::set_visible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    if (visible) {
        start_round();
        return;
    }
    // Checks under way finish; those waiting wait for the next round.
    for (auto& [id, entry] : entries_) entry.queued = false;
    queue_.clear();
    plan_round();
}

void CheckScheduler::set_hidden_checks(bool wanted) {
    if (wanted == hidden_checks_) return;
    hidden_checks_ = wanted;
    if (!visible_) plan_round();
}

const CheckResult* CheckScheduler::last_result(const std::string& id) const {
    auto found = entries_.find(id);
    return found != entries_.end() && found->second.result ? &*found->second.result : nullptr;
}

const CheckTarget* CheckScheduler::target(const std::string& id) const {
    auto found = entries_.find(id);
    return found != entries_.end() ? &found->second.target : nullptr;
}

}  // namespace quenzar
