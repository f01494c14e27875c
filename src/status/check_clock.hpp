#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace quenzar {

// Time as the checks see it: delayed tasks and the wall clock. The product runs them on the GLib
// main loop (glib_clock.hpp); tests move time by hand.
class CheckClock {
public:
    using TaskId = std::uint64_t;

    virtual ~CheckClock() = default;
    // Runs `task` once after `delay`, on the thread that owns the clock; never in place.
    virtual TaskId after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    // Forgets a task that has not run yet; an id already run or cancelled is ignored.
    virtual void cancel(TaskId id) = 0;
    // Milliseconds since the epoch.
    virtual std::int64_t wall_ms() const = 0;
};

}  // namespace quenzar
