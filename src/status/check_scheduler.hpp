#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "status/check_clock.hpp"
#include "status/check_result.hpp"
#include "status/service_probe.hpp"

namespace quenzar {

// One service to check: a web tile's id, address and name.
struct CheckTarget {
    std::string id;
    std::string url;
    std::string name;
};

struct ScheduleOptions {
    // Between rounds while the window can be seen, and while it cannot but alerts are wanted.
    std::chrono::milliseconds visible_interval{60000};
    std::chrono::milliseconds hidden_interval{300000};
    // Each round comes up to this share of the interval earlier or later, so that many
    // dashboards, or many tiles on one host, do not knock at the same moment.
    double jitter = 0.1;
    std::size_t max_in_flight = 4;
};

// When each target is checked: a round of all of them at every interval while the window is
// visible (every hidden interval while it is hidden and alerts are on, never otherwise), at
// once when it becomes visible, and at once for a target that is new or whose address changed.
// At most `max_in_flight` checks run together; the rest wait in order.
class CheckScheduler {
public:
    using ResultSink = std::function<void(const CheckTarget&, const CheckResult&)>;

    // `random` returns values in [0, 1) for the jitter.
    CheckScheduler(ServiceProbe& probe, CheckClock& clock, ScheduleOptions options, ResultSink on_result,
                   std::function<double()> random);
    ~CheckScheduler();
    CheckScheduler(const CheckScheduler&) = delete;
    CheckScheduler& operator=(const CheckScheduler&) = delete;

    // Replaces the targets. Targets that are gone are forgotten (their check stopped, its result
    // dropped); a target whose address changed is a new one.
    void set_targets(std::vector<CheckTarget> targets);
    void set_visible(bool visible);
    void set_hidden_checks(bool wanted);

    // The last result of a target, if it has one.
    const CheckResult* last_result(const std::string& id) const;
    const CheckTarget* target(const std::string& id) const;
    std::size_t in_flight() const { return running_.size(); }
    std::size_t waiting() const { return queue_.size(); }
    bool round_planned() const { return round_task_.has_value(); }

private:
    struct Entry {
        CheckTarget target;
        std::optional<CheckResult> result;
        bool queued = false;
        std::optional<ServiceProbe::ProbeId> probe;
    };

    std::optional<std::chrono::milliseconds> interval() const;
    void plan_round();
    void start_round();
    void enqueue(const std::string& id);
    void pump();
    void drop(Entry& entry);

    ServiceProbe& probe_;
    CheckClock& clock_;
    ScheduleOptions options_;
    ResultSink on_result_;
    std::function<double()> random_;

    std::map<std::string, Entry> entries_;
    std::deque<std::string> queue_;
    std::map<ServiceProbe::ProbeId, std::string> running_;
    std::optional<CheckClock::TaskId> round_task_;
    bool visible_ = false;
    bool hidden_checks_ = false;
};

}  // namespace quenzar
