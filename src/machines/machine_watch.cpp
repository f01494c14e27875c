/*
 * Keeps a record per machine and drives its reads from clock tasks. Rounds, follow-ups and direct
 * requests all go through start(), whose callback lands in done(); there the counters are set
 * against the earlier read and the outcome becomes a JSON result. Results gather in pending_ until
 * the flush task hands them to the page together. A filled `reading` marks a read under way, and
 * callers test it before start() so that a machine has one read at a time. The rest turns a JSON
 * request into targets and wires clock, reader and watch together.
 */
#include "machines/machine_watch.hpp"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quenzar {

namespace {

// After a machine's first read, the next comes this soon, so that CPU and rates show at once.
constexpr std::chrono::milliseconds kFollowUp{1000};

// Rounds to one decimal: 12.34 becomes 123.4, then 123, then 12.3. An unknown, infinite or NaN
// figure becomes JSON null, so the page gets either a number or null.
nlohmann::json figure(const std::optional<double>& value) {
    if (!value || !std::isfinite(*value)) return nullptr;
    return std::round(*value * 10.0) / 10.0;
}

bool web_address(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr) return false;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    // The scheme and host strings belong to `uri`, so the verdict is worked out before the unref.
    // Schemes compare without regard to case, and an empty host is refused.
    const bool web = scheme != nullptr &&
                     (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) &&
                     host != nullptr && host[0] != '\0';
    g_uri_unref(uri);
    return web;
}

}  // namespace

MachineWatch::MachineWatch(MachineReader& reader, CheckClock& clock, PageSink page,
                           std::chrono::milliseconds batch_delay)
    : reader_(reader), clock_(clock), page_(std::move(page)), batch_delay_(batch_delay) {}

// The read and timer callbacks capture `this`, so whatever is still under way is cancelled before
// the members go.
MachineWatch::~MachineWatch() {
    for (auto& [id, machine] : machines_) {
        if (machine.reading) reader_.cancel(*machine.reading);
    }
    for (auto task : {round_task_, follow_up_task_, flush_task_}) {
        if (task) clock_.cancel(*task);
    }
}

nlohmann::json MachineWatch::set_targets(std::vector<MachineTarget> targets) {
    std::map<std::string, Machine> machines;
    bool added = false;
    for (auto& target : targets) {
        auto before = machines_.find(target.id);
        // An unchanged machine moves over with its counters, last result and any read under way.
        // It leaves machines_ too, so that what remains there afterwards is just the machines to
        // stop.
        if (before != machines_.end() && before->second.target == target) {
            machines.emplace(target.id, std::move(before->second));
            machines_.erase(before);
            continue;
        }
        Machine machine;
        machine.target = std::move(target);
        const std::string id = machine.target.id;
        machines.emplace(id, std::move(machine));
        added = true;
    }
    // Machines gone or changed: their reads stop, their results never reach the page.
    for (auto& [id, machine] : machines_) {
        if (machine.reading) reader_.cancel(*machine.reading);
    }
    machines_ = std::move(machines);
    nlohmann::json still = nlohmann::json::array();
    // Results waiting for the flush are filtered as well. A changed machine keeps its id but
    // starts with a null `last`, so a result from its old target is dropped here.
    for (auto& result : pending_) {
        auto found = machines_.find(result["id"].get<std::string>());
        if (found != machines_.end() && !found->second.last.is_null()) still.push_back(std::move(result));
    }
    pending_ = std::move(still);
    if (added && visible_) {
        for (auto& [id, machine] : machines_) {
            if (machine.last.is_null() && !machine.reading) start(machine);
        }
    }
    // An empty list needs no timer. With machines present, a round already waiting keeps its time,
    // so replacing the list does not put it off.
    if (machines_.empty() && round_task_) {
        clock_.cancel(*round_task_);
        round_task_.reset();
    } else if (!machines_.empty() && visible_ && !round_task_) {
        schedule_round(interval_);
    }
    nlohmann::json known = nlohmann::json::array();
    for (const auto& [id, machine] : machines_) {
        if (!machine.last.is_null()) known.push_back(machine.last);
    }
    return known;
}

void MachineWatch::set_interval(std::chrono::milliseconds interval) {
    // Clamping comes before the comparison, so asking for 1 s while at 2 s changes nothing. A real
    // change restarts the wait from now with the full new interval.
    interval = std::clamp<std::chrono::milliseconds>(interval, kMachineIntervalLeast, kMachineIntervalMost);
    if (interval == interval_) return;
    interval_ = interval;
    if (round_task_) {
        clock_.cancel(*round_task_);
        round_task_.reset();
        schedule_round(interval_);
    }
}

void MachineWatch::set_visible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    // Rounds and follow-ups stop, but reads under way may finish and the flush task still delivers
    // their results.
    if (!visible) {
        for (auto task : {&round_task_, &follow_up_task_}) {
            if (*task) clock_.cancel(**task);
            task->reset();
        }
        return;
    }
    // Shown again: what is on screen is brought up to date at once.
    round();
}

void MachineWatch::schedule_round(std::chrono::milliseconds delay) {
    round_task_ = clock_.after(delay, [this] {
        // Cleared before round() runs, since this task has already fired and round() would
        // otherwise try to cancel it.
        round_task_.reset();
        round();
    });
}

void MachineWatch::round() {
    // Returning here also ends the chain of rounds, as the next one is scheduled below.
    // set_visible() and set_targets() start it again.
    if (!visible_ || machines_.empty()) return;
    for (auto& [id, machine] : machines_) {
        // A machine still answering the last round is not asked again.
        if (!machine.reading) start(machine);
    }
    if (round_task_) clock_.cancel(*round_task_);
    schedule_round(interval_);
}

// Unknown ids are skipped, and the time of the next round does not move.
void MachineWatch::read_now(const std::vector<std::string>& ids) {
    if (!visible_) return;
    for (const auto& id : ids) {
        auto found = machines_.find(id);
        if (found != machines_.end() && !found->second.reading) start(found->second);
    }
}

// The callback carries a copy of the id rather than the Machine, because set_targets() may move or
// remove the record before the answer comes. done() looks it up again.
void MachineWatch::start(Machine& machine) {
    machine.started_ms = clock_.wall_ms();
    const std::string id = machine.target.id;
    machine.reading =
        reader_.read(machine.target, [this, id](Result<MachineReading> reading) { done(id, std::move(reading)); });
}

void MachineWatch::done(const std::string& id, Result<MachineReading> reading) {
    auto found = machines_.find(id);
    if (found == machines_.end()) return;
    Machine& machine = found->second;
    machine.reading.reset();
    const std::int64_t now = clock_.wall_ms();
    // Wall time can be set back during a read; the elapsed time is then 0 rather than negative.
    const auto elapsed = std::chrono::milliseconds(std::max<std::int64_t>(0, now - machine.started_ms));
    // Building on the last result is what lets a failed read keep the earlier figures.
    nlohmann::json result = machine.last.is_null() ? nlohmann::json{{"id", id}} : machine.last;
    result["ms"] = elapsed.count();
    result["checked"] = now;
    if (!reading) {
        // The last figures stay: the tile shows them greyed.
        if (result.value("status", "") != "down") machine.down_since = now;
        result["status"] = "down";
        result["error"] = reading.error();
        result["since"] = machine.down_since;
        // A machine that has never answered has no earlier figures, so the keys are added as null
        // and the page finds the same set of them.
        for (const char* key : {"cpu", "memory", "disk", "received", "sent", "temperature", "uptime"}) {
            if (!result.contains(key)) result[key] = nullptr;
        }
    } else {
        MachineReading now_read = std::move(reading.value());
        MachineFigures figures = machine_figures(machine.before ? &*machine.before : nullptr, now_read);
        // Counters that have not moved (a Prometheus server between two scrapes) say nothing new:
        // the earlier figures stand and the earlier read stays the base.
        const bool still = machine.before && now_read.cpu_total && machine.before->cpu_total &&
                           *now_read.cpu_total == *machine.before->cpu_total;
        // Taken before `before` is filled below, which would make it false.
        const bool first = !machine.before;
        if (still && !machine.last.is_null()) {
            // Fills in only figures that came out unknown; one the new read does give is left
            // alone.
            const auto keep = [&](std::optional<double>& value, const char* key) {
                if (!value && machine.last.contains(key) && machine.last[key].is_number()) {
                    value = machine.last[key].get<double>();
                }
            };
            keep(figures.cpu, "cpu");
            keep(figures.receive_rate, "received");
            keep(figures.send_rate, "sent");
        } else {
            machine.before = std::move(now_read);
        }
        result["status"] = "up";
        result["error"] = "";
        result["since"] = nullptr;
        result["cpu"] = figure(figures.cpu);
        result["memory"] = figure(figures.memory);
        result["disk"] = figure(figures.disk);
        result["received"] = figure(figures.receive_rate);
        result["sent"] = figure(figures.send_rate);
        result["temperature"] = figure(figures.temperature);
        result["uptime"] = figures.uptime_seconds ? nlohmann::json(std::floor(*figures.uptime_seconds)) : nullptr;
        if (first && visible_) {
            machine.follow_up = true;
            // Machines first read within the same second share this one task; their flags tell it
            // whom to read.
            if (!follow_up_task_) {
                follow_up_task_ = clock_.after(kFollowUp, [this] {
                    follow_up_task_.reset();
                    for (auto& [other, waiting] : machines_) {
                        if (!waiting.follow_up) continue;
                        // The mark goes even when a read is already under way, since that read
                        // will itself supply the second set of counters.
                        waiting.follow_up = false;
                        if (!waiting.reading) start(waiting);
                    }
                });
            }
        }
    }
    machine.last = result;
    if (read_sink_) read_sink_(id, result["status"] == "up", elapsed, result);
    queue(std::move(result));
}

// The first result arms the timer and later ones join it: with a 100 ms delay, results at 0, 40
// and 90 ms leave in one call at 100 ms.
void MachineWatch::queue(nlohmann::json result) {
    pending_.push_back(std::move(result));
    if (flush_task_) return;
    flush_task_ = clock_.after(batch_delay_, [this] {
        flush_task_.reset();
        if (pending_.empty()) return;
        // pending_ is emptied before the page is called, so a result queued during the call goes
        // into the next batch.
        if (page_) page_(std::exchange(pending_, nlohmann::json::array()));
    });
}

// A malformed entry fails the whole list, while a well-formed one that cannot be read (a
// Prometheus machine without an instance, an address that is not http or https) is just left out.
Result<std::vector<MachineTarget>> machine_targets_from_json(const nlohmann::json& list) {
    using Targets = Result<std::vector<MachineTarget>>;
    if (!list.is_array()) return Targets::fail("the machines are not a list");
    std::vector<MachineTarget> targets;
    for (const auto& entry : list) {
        if (!entry.is_object()) return Targets::fail("each machine is an object");
        // A missing key and a value that is not a string both give an empty text, which the checks
        // below then judge.
        const auto text = [&](const char* key) -> std::string {
            auto found = entry.find(key);
            return found != entry.end() && found->is_string() ? found->get<std::string>() : std::string{};
        };
        MachineTarget target;
        target.id = text("id");
        target.target = text("target");
        target.instance = text("instance");
        const std::string source = text("source");
        if (target.id.empty()) return Targets::fail("each machine needs an id");
        if (source == "node_exporter")
            target.source = MachineSource::node_exporter;
        else if (source == "glances")
            target.source = MachineSource::glances;
        else if (source == "prometheus")
            target.source = MachineSource::prometheus;
        else
            return Targets::fail("source is node_exporter, glances or prometheus");
        if (target.source == MachineSource::prometheus && target.instance.empty()) continue;
        if (web_address(target.target)) targets.push_back(std::move(target));
    }
    return Targets::ok(std::move(targets));
}

}  // namespace quenzar

#include "status/glib_clock.hpp"

namespace quenzar {

// The watch holds references to the reader and the clock, so it is declared after them: it is
// built last and destroyed first, while its destructor can still cancel on both.
MachineService::MachineService(HttpMachineReaderOptions options, MachineWatch::PageSink page)
    : clock_(std::make_unique<GlibClock>()), reader_(std::move(options)), watch_(reader_, *clock_, std::move(page)) {}

}  // namespace quenzar
