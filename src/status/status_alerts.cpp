#include "status/status_alerts.hpp"

namespace quenzar {

std::optional<StatusAlert> StatusAlerts::observe(const CheckTarget& target, const CheckResult& result) {
    State& state = states_[target.id];
    if (state.url != target.url) state = State{target.url, false, 0, false};
    const std::string alert_id = "service-" + target.id;
    if (result.state != ServiceState::down) {
        const bool was_down = state.reported_down;
        state.answered = true;
        state.misses = 0;
        state.reported_down = false;
        if (!was_down) return std::nullopt;
        std::string body = result.http_status > 0 ? "HTTP " + std::to_string(result.http_status) : std::string();
        if (!result.error.empty()) body += (body.empty() ? "" : " · ") + result.error;
        return StatusAlert{alert_id, target.name + " risponde di nuovo", body};
    }
    state.misses += 1;
    if (!state.answered || state.reported_down || state.misses < kMissesBeforeAlert) return std::nullopt;
    state.reported_down = true;
    std::string body = result.error;
    if (body.empty() && result.http_status > 0) body = "HTTP " + std::to_string(result.http_status);
    return StatusAlert{alert_id, target.name + " non risponde", body};
}

void StatusAlerts::forget(const std::string& id) {
    states_.erase(id);
}

}  // namespace quenzar
