#pragma once

#include <cstdint>
#include <functional>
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
};

}  // namespace quenzar
