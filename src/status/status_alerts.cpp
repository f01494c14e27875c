/*
 * Keeps a small up-or-down record per service and turns it into at most one notification per
 * review of a host. observe() files a check result and returns the host name; review(), called
 * with that name, compares the records with the ids last reported as down. What was told is kept
 * per host, apart from the records, so a dropped or moved service is cleaned out of it at that
 * host's next review.
 */
#include "status/status_alerts.hpp"

#include <vector>

#include "status/service_address.hpp"

namespace quenzar {

namespace {

// An outage puts the error text first and uses the status only without one; a recovery leads with
// the status. With status 503 and error "x", error_first gives "x", otherwise "HTTP 503 · x".
std::string answer_text(const CheckResult& result, bool error_first) {
    const std::string code = result.http_status > 0 ? "HTTP " + std::to_string(result.http_status) : std::string();
    if (error_first) return !result.error.empty() ? result.error : code;
    if (code.empty()) return result.error;
    return result.error.empty() ? code : code + " · " + result.error;
}

std::string names_text(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

}  // namespace

std::string StatusAlerts::observe(const CheckTarget& target, const CheckResult& result) {
    State& state = states_[target.id];
    // A new address under the same id counts as a new service: its misses and its answered flag
    // start over. An address that yields no origin serves whole as its own host key.
    if (state.url != target.url) {
        auto origin = service_origin(target.url);
        state = State{};
        state.url = target.url;
        state.host = origin ? origin->host : target.url;
    }
    state.name = target.name;
    state.last = result;
    if (result.state != ServiceState::down) {
        state.answered = true;
        state.misses = 0;
        state.down = false;
        return state.host;
    }
    state.misses += 1;
    // A first miss after an answer gives misses = 1 and no alert, the second sets down. Without an
    // earlier answer, misses grow but down stays false.
    if (state.answered && state.misses >= kMissesBeforeAlert) state.down = true;
    return state.host;
}

bool StatusAlerts::quiet_since(const std::optional<std::int64_t>& at, std::int64_t now_ms) const {
    return !at || now_ms - *at >= quiet_.count();
}

std::optional<StatusAlert> StatusAlerts::review(const std::string& host, std::int64_t now_ms) {
    Told& told = told_[host];
    std::vector<std::pair<std::string, const State*>> down;
    std::vector<std::pair<std::string, const State*>> back;
    bool news = false;
    for (auto it = told.down.begin(); it != told.down.end();) {
        auto found = states_.find(*it);
        // Gone, or another service now: nothing more to tell about it.
        if (found == states_.end() || found->second.host != host) {
            it = told.down.erase(it);
            continue;
        }
        // The pointers into states_ hold for this whole call, since review() changes only told_.
        if (!found->second.down) back.emplace_back(*it, &found->second);
        ++it;
    }
    for (const auto& [id, state] : states_) {
        if (state.host != host || !state.down) continue;
        down.emplace_back(id, &state);
        if (!told.down.contains(id)) news = true;
    }
    const std::string alert_id = "services-" + host;
    if (news) {
        // Returning before told_ is touched keeps the outage pending, so a later review reports it
        // if it still lasts. Recoveries wait too.
        if (!quiet_since(told.down_at, now_ms)) return std::nullopt;
        told.down_at = now_ms;
        // The set is rebuilt from what is down now, so a service that recovered meanwhile leaves
        // it without a recovery notice of its own.
        told.down.clear();
        std::vector<std::string> names;
        for (const auto& [id, state] : down) {
            told.down.insert(id);
            names.push_back(state->name);
        }
        if (down.size() == 1) {
            return StatusAlert{alert_id, down[0].second->name + " non risponde",
                               answer_text(down[0].second->last, true)};
        }
        return StatusAlert{alert_id, std::to_string(down.size()) + " servizi su " + host + " non rispondono",
                           names_text(names)};
    }
    // Outages and recoveries have separate clocks, so a recovery can be told soon after its
    // outage.
    if (back.empty() || !quiet_since(told.back_at, now_ms)) return std::nullopt;
    told.back_at = now_ms;
    std::vector<std::string> names;
    for (const auto& [id, state] : back) {
        names.push_back(state->name);
        told.down.erase(id);
    }
    if (back.size() == 1) {
        return StatusAlert{alert_id, back[0].second->name + " risponde di nuovo",
                           answer_text(back[0].second->last, false)};
    }
    return StatusAlert{alert_id, std::to_string(back.size()) + " servizi su " + host + " rispondono di nuovo",
                       names_text(names)};
}

void StatusAlerts::forget(const std::string& id) {
    states_.erase(id);
}

}  // namespace quenzar
