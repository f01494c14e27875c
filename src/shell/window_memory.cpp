// The main window remembers its size and whether it was maximised: restored at start, written a
// moment after each change (so a killed process loses at most that moment).

#include <string>

#include "shell/shell_runtime.hpp"
#include "shell/window_state.hpp"

namespace quenzar {

namespace {

constexpr guint kWriteDelayMilliseconds = 500;

struct WindowMemory {
    std::filesystem::path file;
    WindowState state;  // the size is the last one seen while not maximised
    WindowState written;
    guint timer = 0;
};

gboolean on_write_due(gpointer data) {
    auto& memory = *static_cast<WindowMemory*>(data);
    memory.timer = 0;
    if (memory.state != memory.written && write_window_state(memory.file, memory.state)) memory.written = memory.state;
    return G_SOURCE_REMOVE;
}

void schedule_write(WindowMemory& memory) {
    if (memory.state == memory.written) return;
    if (memory.timer != 0) g_source_remove(memory.timer);
    memory.timer = g_timeout_add(kWriteDelayMilliseconds, on_write_due, &memory);
}

gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto& memory = *static_cast<WindowMemory*>(data);
    if (!memory.state.maximized) {
        gtk_window_get_size(GTK_WINDOW(widget), &memory.state.width, &memory.state.height);
        schedule_write(memory);
    }
    return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto& memory = *static_cast<WindowMemory*>(data);
    memory.state.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    schedule_write(memory);
    return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    // The last change is written now rather than lost with the process.
    on_write_due(data);
}

}  // namespace

void remember_window_state(ShellRuntime& runtime, GtkWindow* window) {
    const WindowSettings& settings = runtime.context.window;
    // Lives as long as the process.
    auto* memory = new WindowMemory{};
    memory->file = window_state_path(g_get_user_config_dir(), std::string(runtime.context.identity.identifier));
    memory->state = WindowState{settings.width, settings.height, false};
    if (auto kept = read_window_state(memory->file, settings.min_width, settings.min_height)) {
        memory->state = *kept;
        gtk_window_set_default_size(window, kept->width, kept->height);
        if (kept->maximized) gtk_window_maximize(window);
    }
    memory->written = memory->state;
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), memory);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), memory);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), memory);
}

}  // namespace quenzar
