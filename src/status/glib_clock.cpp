/*
 * Runs each delayed task as a one-shot GLib timeout on the main context that was the thread's
 * default when the clock was made. sources_ holds a reference for each task still to run; the
 * callback, cancel and the destructor each give it back.
 */
#include "status/glib_clock.hpp"

#include <utility>

namespace quenzar {

struct GlibClock::Pending {
    GlibClock* clock;
    TaskId id;
    std::function<void()> task;
};

GlibClock::GlibClock() : context_(g_main_context_ref_thread_default()) {}

GlibClock::~GlibClock() {
    for (auto& [id, source] : sources_) {
        g_source_destroy(source);
        g_source_unref(source);
    }
    g_main_context_unref(context_);
}

CheckClock::TaskId GlibClock::after(std::chrono::milliseconds delay, std::function<void()> task) {
    const TaskId id = next_id_++;
    // A negative delay counts as 0, since the cast to unsigned would make it a very long one.
    GSource* source = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(delay.count(), 0)));
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            auto* pending = static_cast<Pending*>(data);
            // Taken out first: the task may schedule or cancel others.
            auto found = pending->clock->sources_.find(pending->id);
            if (found != pending->clock->sources_.end()) {
                g_source_unref(found->second);
                pending->clock->sources_.erase(found);
            }
            // The entry is gone by now, so a task that cancels its own id does nothing; the clock
            // is not touched after the call.
            std::function<void()> task = std::move(pending->task);
            task();
            return G_SOURCE_REMOVE;
        },
        new Pending{this, id, std::move(task)}, [](gpointer data) { delete static_cast<Pending*>(data); });
    g_source_attach(source, context_);
    sources_.emplace(id, source);
    return id;
}

void GlibClock::cancel(TaskId id) {
    auto found = sources_.find(id);
    if (found == sources_.end()) return;
    g_source_destroy(found->second);
    g_source_unref(found->second);
    sources_.erase(found);
}

std::int64_t GlibClock::wall_ms() const {
    return g_get_real_time() / 1000;
}

}  // namespace quenzar
