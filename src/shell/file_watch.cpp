/*
 * Turns bursts of folder events into one callback per pause. The constructor tries to set a
 * monitor on each distinct parent folder, on_changed picks out events that name a wanted file and
 * restarts a timer, and on_settled asks changed_outside before calling notify. Signal handlers and
 * the timer hold a raw pointer to the heap-allocated State, so the destructor detaches both before
 * it is freed.
 */
#include "shell/file_watch.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <string>

#include "common/glib_ptr.hpp"

namespace quenzar {

namespace {

// A writer that works in place sends a burst of events; the file is looked at once they stop.
constexpr guint kSettleMilliseconds = 150;
// Below the settle time, so that a steady writer's change events come often enough to keep
// restarting the timer.
constexpr gint kRateLimitMilliseconds = 100;

}  // namespace

struct FileWatcher::State {
    std::function<bool()> changed_outside;
    std::function<void()> notify;
    std::vector<std::string> names;  // the base names that matter, in any watched folder
    std::vector<GObjectPtr<GFileMonitor>> monitors;
    guint settle_timer = 0;

    bool concerns(GFile* file) const {
        if (file == nullptr) return false;
        GCharPtr name(g_file_get_basename(file));
        if (!name) return false;
        for (const auto& wanted : names) {
            if (wanted == name.get()) return true;
        }
        return false;
    }

    static gboolean on_settled(gpointer data) {
        auto& state = *static_cast<State*>(data);
        // The source ends with this call; clearing its id keeps the destructor and on_changed from
        // removing a timer that is gone.
        state.settle_timer = 0;
        if (state.changed_outside()) state.notify();
        return G_SOURCE_REMOVE;
    }

    static void on_changed(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer data) {
        auto& state = *static_cast<State*>(data);
        if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED || event == G_FILE_MONITOR_EVENT_PRE_UNMOUNT) return;
        // With moves watched, a rename carries two names: a temporary file renamed over a wanted
        // one matches through `other`.
        if (!state.concerns(file) && !state.concerns(other)) return;
        if (state.settle_timer != 0) g_source_remove(state.settle_timer);
        // Events at 0, 100 and 200 ms give a single on_settled at about 350 ms.
        state.settle_timer = g_timeout_add(kSettleMilliseconds, on_settled, &state);
    }
};

FileWatcher::FileWatcher(const std::vector<std::filesystem::path>& paths, std::function<bool()> changed_outside,
                         std::function<void()> notify)
    : state_(std::make_unique<State>()) {
    state_->changed_outside = std::move(changed_outside);
    state_->notify = std::move(notify);
    std::vector<std::filesystem::path> folders;
    for (const auto& path : paths) {
        state_->names.push_back(path.filename().string());
        const auto folder = path.parent_path();
        if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
        // Recorded even if the monitor then fails, so two files in one folder cause one attempt
        // and one warning.
        folders.push_back(folder);
        GObjectPtr<GFile> directory(g_file_new_for_path(folder.c_str()));
        GError* raw_error = nullptr;
        GFileMonitor* monitor =
            g_file_monitor_directory(directory.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &raw_error);
        if (monitor == nullptr) {
            GErrorPtr error(raw_error);
            g_warning("cannot watch %s: %s", folder.c_str(), error ? error->message : "");
            continue;
        }
        g_file_monitor_set_rate_limit(monitor, kRateLimitMilliseconds);
        g_signal_connect(monitor, "changed", G_CALLBACK(State::on_changed), state_.get());
        state_->monitors.emplace_back(monitor);
    }
}

FileWatcher::~FileWatcher() {
    for (auto& monitor : state_->monitors) {
        g_signal_handlers_disconnect_by_data(monitor.get(), state_.get());
        g_file_monitor_cancel(monitor.get());
    }
    if (state_->settle_timer != 0) g_source_remove(state_->settle_timer);
}

std::size_t FileWatcher::watched_folders() const {
    return state_->monitors.size();
}

}  // namespace quenzar
