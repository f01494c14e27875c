#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "status/check_result.hpp"
#include "status/check_scheduler.hpp"

namespace quenzar {

// A desktop notification about the services of one host; `id` replaces an earlier one about it.
struct StatusAlert {
    std::string id;
    std::string title;
    std::string body;
};

// Turns check results into alerts. A service that answered and then misses two checks in a row
// is down; one that answers again after that is back. A service that has not answered since it
// was first checked is never down, so nothing is said at start-up about services already down.
// The services of one host are told as one ("3 servizi su nas.local non rispondono"), once the
// host's checks of the moment are in, and a host is told the same kind of change at most once
// per `quiet`: a host that flaps is heard of when it goes and when it comes back, then not
// again until the quiet time is over (and then only if its state differs from what was told).
class StatusAlerts {
public:
    explicit StatusAlerts(std::chrono::milliseconds quiet = std::chrono::minutes(10)) : quiet_(quiet) {}

    // Takes a result in; returns the host it concerns, to be reviewed once its checks are in.
    std::string observe(const CheckTarget& target, const CheckResult& result);
    // What the user should now be told about `host`, if anything.
    std::optional<StatusAlert> review(const std::string& host, std::int64_t now_ms);
    // The target is gone or is another service now (its address changed).
    void forget(const std::string& id);
    // Keeps only these ids.
    template <typename Predicate>
    void keep_if(Predicate keep) {
        std::erase_if(states_, [&](const auto& entry) { return !keep(entry.first); });
    }

private:
    struct State {
        std::string url;
        std::string host;
        std::string name;
        bool answered = false;
        int misses = 0;
        bool down = false;
        CheckResult last;
    };
    struct Told {
        std::set<std::string> down;  // the ids the user last heard were down
        std::optional<std::int64_t> down_at;
        std::optional<std::int64_t> back_at;
    };
    bool quiet_since(const std::optional<std::int64_t>& at, std::int64_t now_ms) const;

    std::chrono::milliseconds quiet_;
    std::map<std::string, State> states_;
    std::map<std::string, Told> told_;
};

constexpr int kMissesBeforeAlert = 2;

}  // namespace quenzar
