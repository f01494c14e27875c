#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quenzar {

// What one check of a service saw.
struct ProbeOutcome {
    int http_status = 0;  // the final answer's status; 0 when nothing answered
    std::string error;    // what went wrong, in the user's words; empty when nothing did
    bool untrusted_certificate = false;
    std::chrono::milliseconds elapsed{};
    // The SHA-256 fingerprint (lowercase hex) of a certificate the system does not trust, so that
    // the user can accept it; empty otherwise.
    std::string certificate;
    // A certificate otherwise fine that ends soon (the error says when).
    bool certificate_expiring = false;
    // A host check's answer without HTTP: a connection accepted, an echo, a name resolved.
    bool reached = false;
    // The status is one the tile lists as a healthy answer (`accept`), 5xx included.
    bool accepted = false;
};

// `off`: not checked (a public site the user has not asked to check).
enum class ServiceState { up, slow, down, off };

// A check as the page shows it.
struct CheckResult {
    ServiceState state = ServiceState::down;
    int http_status = 0;
    std::string error;
    std::chrono::milliseconds elapsed{};
    std::int64_t checked_at_ms = 0;  // wall clock, milliseconds since the epoch
    std::string certificate;         // as in ProbeOutcome
};

// An answer slower than this still counts, but as slow.
constexpr std::chrono::milliseconds kSlowAnswer{1000};

ServiceState classify(const ProbeOutcome& outcome);
CheckResult result_of(const ProbeOutcome& outcome, std::int64_t checked_at_ms);
std::string_view state_name(ServiceState state);

// { id, status, code, error, ms, checked } for the page, with `certificate` and `endpoint`
// ("host:port", from `url`) when the certificate seen is not trusted.
nlohmann::json result_json(std::string_view id, const CheckResult& result, std::string_view url = {});

}  // namespace quenzar
