#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "status/check_result.hpp"

namespace quenzar {

// Checks one service address at a time per call; the scheduler decides when and how many.
class ServiceProbe {
public:
    using ProbeId = std::uint64_t;
    using Done = std::function<void(ProbeOutcome)>;

    virtual ~ServiceProbe() = default;
    // Starts a check of `url`; `done` runs once, later, on the owner's thread, unless cancelled.
    virtual ProbeId start(const std::string& url, Done done) = 0;
    // Stops a check: its `done` never runs. Unknown or finished ids are ignored.
    virtual void cancel(ProbeId id) = 0;
    // Certificates the user accepted: "host:port" -> SHA-256 fingerprint (lowercase hex). A
    // certificate the system does not trust counts as trusted where it is the one pinned.
    // By value: the probe that uses them keeps them (moves them in); this default ignores them.
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    virtual void set_pinned_certificates(std::map<std::string, std::string> /*pins*/) {}
};

}  // namespace quenzar
