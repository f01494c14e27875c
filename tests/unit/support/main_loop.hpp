#pragma once
// Runs the default main context of a test until a condition holds, for the tests whose answers
// come from another process or thread (a service on the session bus).

#include <glib.h>

#include <chrono>
#include <functional>

namespace quenzar::testing {

// Iterates the default main context until `condition` holds; false after `limit`. Wakes at least
// every 10 ms to look again at what the other side did.
inline bool iterate_until(const std::function<bool()>& condition,
                          std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        GSource* tick = g_timeout_source_new(10);
        g_source_set_callback(
            tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(tick, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        g_source_destroy(tick);
        g_source_unref(tick);
    }
    return true;
}

}  // namespace quenzar::testing
