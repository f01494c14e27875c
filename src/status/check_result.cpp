#include "status/check_result.hpp"

#include "status/service_address.hpp"

namespace quenzar {

ServiceState classify(const ProbeOutcome& outcome) {
    const int code = outcome.http_status;
    // No answer at all, or the server saying it is broken (unless the tile says that answer is
    // how this service says it is fine).
    if ((code == 0 && !outcome.reached) || (code >= 500 && !outcome.accepted)) return ServiceState::down;
    // Anything else is the service answering: a login page (401, 403) means it is there, and so
    // does a page it does not have.
    if (outcome.untrusted_certificate || outcome.certificate_expiring || outcome.elapsed > kSlowAnswer) {
        return ServiceState::slow;
    }
    return ServiceState::up;
}

CheckResult result_of(const ProbeOutcome& outcome, std::int64_t checked_at_ms) {
    return CheckResult{
        .state = classify(outcome),
        .http_status = outcome.http_status,
        .error = outcome.error,
        .elapsed = outcome.elapsed,
        .checked_at_ms = checked_at_ms,
        .certificate = outcome.certificate,
    };
}

std::string_view state_name(ServiceState state) {
    switch (state) {
        case ServiceState::up:
            return "up";
        case ServiceState::slow:
            return "slow";
        case ServiceState::off:
            return "off";
        case ServiceState::down:
            break;
    }
    return "down";
}

nlohmann::json result_json(std::string_view id, const CheckResult& result, std::string_view url) {
    nlohmann::json json{
        {"id", id},
        {"status", state_name(result.state)},
        {"code", result.http_status},
        {"error", result.error},
        {"ms", result.elapsed.count()},
        {"checked", result.checked_at_ms},
    };
    if (!result.certificate.empty()) {
        if (auto origin = service_origin(url)) {
            json["certificate"] = result.certificate;
            json["endpoint"] = origin->endpoint();
        }
    }
    return json;
}

}  // namespace quenzar
