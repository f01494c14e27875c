#pragma once

#include <map>
#include <optional>
#include <string>

#include "status/check_result.hpp"
#include "status/check_scheduler.hpp"

namespace quenzar {

// A desktop notification about one service; `id` replaces an earlier one about the same service.
struct StatusAlert {
    std::string id;
    std::string title;
    std::string body;
};

// Turns check results into alerts: one when a service that answered misses two checks in a row,
// one when it answers again after that. A service that has not answered since it was first
// checked raises none, so nothing is said at start-up about services already down.
class StatusAlerts {
public:
    std::optional<StatusAlert> observe(const CheckTarget& target, const CheckResult& result);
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
        bool answered = false;
        int misses = 0;
        bool reported_down = false;
    };
    std::map<std::string, State> states_;
};

constexpr int kMissesBeforeAlert = 2;

}  // namespace quenzar
