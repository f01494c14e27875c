#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "status/check_result.hpp"

namespace quenzar {

// What a tile's check of a web address asks beyond the address: answers that count as up even at
// 500 or above (a service that answers 503 on its root while healthy), and its own time limit.
struct CheckOptions {
    std::vector<int> accept;
    std::optional<std::chrono::milliseconds> limit;
    bool operator==(const CheckOptions&) const = default;
};

// The bounds of a check's own time limit, in seconds.
inline constexpr int kShortestCheckLimit = 1;
inline constexpr int kLongestCheckLimit = 60;

// Checks one service address at a time per call; the scheduler decides when and how many.
class ServiceProbe {
public:
    using ProbeId = std::uint64_t;
    using Done = std::function<void(ProbeOutcome)>;

    virtual ~ServiceProbe() = default;
    // Starts a check of `url`; `done` runs once, later, on the owner's thread, unless cancelled.
    virtual ProbeId start(const std::string& url, Done done) = 0;
    // The same with the tile's options; a probe that has none to honour ignores them.
    virtual ProbeId start_with(const std::string& url, const CheckOptions& /*options*/, Done done) {
        return start(url, std::move(done));
    }
    // Stops a check: its `done` never runs. Unknown or finished ids are ignored.
    virtual void cancel(ProbeId id) = 0;
    // Certificates the user accepted: "host:port" -> SHA-256 fingerprint (lowercase hex). A
    // certificate the system does not trust counts as trusted where it is the one pinned.
    // By value: the probe that uses them keeps them (moves them in); this default ignores them.
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    virtual void set_pinned_certificates(std::map<std::string, std::string> /*pins*/) {}
};

}  // namespace quenzar
