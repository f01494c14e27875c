#pragma once

#include <glib.h>

#include <map>
#include <memory>

#include "status/check_clock.hpp"

namespace quenzar {

// Tasks as timeouts on the thread-default GLib main context of the thread that creates it.
class GlibClock final : public CheckClock {
public:
    GlibClock();
    ~GlibClock() override;
    GlibClock(const GlibClock&) = delete;
    GlibClock& operator=(const GlibClock&) = delete;

    TaskId after(std::chrono::milliseconds delay, std::function<void()> task) override;
    void cancel(TaskId id) override;
    std::int64_t wall_ms() const override;

private:
    struct Pending;
    GMainContext* context_;
    TaskId next_id_ = 1;
    std::map<TaskId, GSource*> sources_;
};

}  // namespace quenzar
