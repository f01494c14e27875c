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
    // Checked even on a public host (the tile's `check: true`); otherwise only on the user's own
    // networks.
    bool always = false;
    // A web address's accepted statuses and time limit.
    CheckOptions options{};
};

struct ScheduleOptions {
    // Between rounds while the window can be seen, and while it cannot but alerts are wanted.
    std::chrono::milliseconds visible_interval{60000};
    std::chrono::milliseconds hidden_interval{300000};
    // Each round comes up to this share of the interval earlier or later, so that many
    // dashboards, or many tiles on one host, do not knock at the same moment.
    double jitter = 0.1;
    // Checks at once: at least `max_in_flight`, more as the targets grow so that a round in which
    // every check waits the whole `check_limit` still ends within half the visible interval, but
    // never more than `in_flight_cap` (each is an open socket).
    std::size_t max_in_flight = 16;
    std::size_t in_flight_cap = 256;
    std::chrono::milliseconds check_limit{5000};
    // Checks at once on one server (host and port), so that many tiles on it do not knock together.
    std::size_t per_host = 4;
    // A service that answered nothing in a round is checked again after 1, 2, 4, ... rounds,
    // at most this long apart.
    std::chrono::milliseconds max_backoff{600000};
};

// When each target is checked: a round of all of them at every interval while the window is
// visible (every hidden interval while it is hidden and alerts are on, never otherwise), at
// once when it becomes visible, and at once for a target that is new or whose address changed.
// A limited number of checks run together, a few per host, hosts taking turns; the rest wait.
// A service (scheme, host and port) that answers nothing in a round gives that result to its
// targets still waiting in the round, and is backed off: left out of the next 1, 3, 7, ... rounds.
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
    // dropped); a target whose address or options changed is a new one.
    void set_targets(std::vector<CheckTarget> targets);
    void set_visible(bool visible);
    void set_hidden_checks(bool wanted);
    // Checks these targets now (while the window can be seen), backed off or not.
    void check_now(const std::vector<std::string>& ids);

    // The last result of a target, if it has one.
    const CheckResult* last_result(const std::string& id) const;
    const CheckTarget* target(const std::string& id) const;
    std::size_t in_flight() const { return running_.size(); }
    std::size_t waiting() const;
    // Whether a check on `host` is running or waiting.
    bool host_busy(const std::string& host) const;
    bool round_planned() const { return round_task_.has_value(); }

private:
    struct Entry {
        CheckTarget target;
        std::string host;     // the host's name (or address)
        std::string server;   // host:port, the key of the limit per host
        std::string service;  // scheme://host:port, the backoff's key
        std::optional<CheckResult> result;
        bool queued = false;
        std::optional<ServiceProbe::ProbeId> probe;
    };
    struct Host {
        std::deque<std::string> waiting;
        std::size_t running = 0;
    };
    struct Service {
        int failures = 0;            // rounds in a row without an answer
        int skip = 0;                // rounds still to leave out
        std::uint64_t answered = 0;  // the last round in which it answered
        std::uint64_t failed = 0;    // the last round in which it answered nothing
        std::optional<ProbeOutcome> outcome;
    };

    std::optional<std::chrono::milliseconds> interval() const;
    std::size_t in_flight_limit() const;
    void plan_round();
    void start_round();
    void enqueue(const std::string& id);
    void pump();
    void start(Entry& entry);
    void finished(const std::string& id, const ProbeOutcome& outcome);
    void deliver(Entry& entry, const ProbeOutcome& outcome);
    void drop(Entry& entry);
    void add_entry(CheckTarget target);

    ServiceProbe& probe_;
    CheckClock& clock_;
    ScheduleOptions options_;
    ResultSink on_result_;
    std::function<double()> random_;

    std::map<std::string, Entry> entries_;
    std::map<std::string, Host> hosts_;
    std::map<std::string, Service> services_;
    std::map<ServiceProbe::ProbeId, std::string> running_;
    std::uint64_t round_ = 1;
    std::optional<CheckClock::TaskId> round_task_;
    bool visible_ = false;
    bool hidden_checks_ = false;
};

}  // namespace quenzar
