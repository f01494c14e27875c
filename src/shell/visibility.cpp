#include "shell/shell_runtime.hpp"

namespace quenzar {

namespace {

// WebKit hides the page (document.hidden, no frames, throttled timers) when its view is
// unmapped, which covers a minimised window and another workspace. It does not notice a window
// that another one covers entirely, nor a locked screen: for those the view is taken off the
// screen here, which hides the page the same way, and put back as soon as any of it can be seen.
struct Visibility {
    GtkWidget* view = nullptr;
    bool obscured = false;
    bool screen_locked = false;
    guint screensaver_subscriptions[2]{};
    GDBusConnection* bus = nullptr;
};

void apply(Visibility& visibility) {
    const bool shown = !visibility.obscured && !visibility.screen_locked;
    if (gtk_widget_get_child_visible(visibility.view) != shown) gtk_widget_set_child_visible(visibility.view, shown);
}

gboolean on_visibility_notify(GtkWidget*, GdkEventVisibility* event, gpointer data) {
    auto& visibility = *static_cast<Visibility*>(data);
    visibility.obscured = event->state == GDK_VISIBILITY_FULLY_OBSCURED;
    apply(visibility);
    return FALSE;
}

// A window manager that unmaps a minimised window makes it visible again unobscured; a stale
// "obscured" must not keep the page hidden then.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto& visibility = *static_cast<Visibility*>(data);
    if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) != 0 &&
        (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) == 0) {
        visibility.obscured = false;
        apply(visibility);
    }
    return FALSE;
}

void on_screensaver_active(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    auto& visibility = *static_cast<Visibility*>(data);
    gboolean active = FALSE;
    g_variant_get(parameters, "(b)", &active);
    visibility.screen_locked = active != FALSE;
    apply(visibility);
}

void on_window_destroyed(gpointer data, GObject*) {
    auto* visibility = static_cast<Visibility*>(data);
    if (visibility->bus != nullptr) {
        for (guint id : visibility->screensaver_subscriptions) {
            if (id != 0) g_dbus_connection_signal_unsubscribe(visibility->bus, id);
        }
        g_object_unref(visibility->bus);
    }
    delete visibility;
}

}  // namespace

void follow_window_visibility(GtkWidget* window, WebKitWebView* view) {
    auto* visibility = new Visibility{};
    visibility->view = GTK_WIDGET(view);
    gtk_widget_add_events(window, GDK_VISIBILITY_NOTIFY_MASK | GDK_STRUCTURE_MASK);
    g_signal_connect(window, "visibility-notify-event", G_CALLBACK(on_visibility_notify), visibility);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), visibility);
    g_object_weak_ref(G_OBJECT(window), on_window_destroyed, visibility);

    // The desktop's screen saver announces locking on the session bus; without a bus there is
    // nothing to follow.
    visibility->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (visibility->bus == nullptr) return;
    const char* interfaces[] = {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"};
    for (int i = 0; i < 2; ++i) {
        visibility->screensaver_subscriptions[i] = g_dbus_connection_signal_subscribe(
            visibility->bus, nullptr, interfaces[i], "ActiveChanged", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            on_screensaver_active, visibility, nullptr);
    }
}

namespace {

// What the page's visibility is made of: the window mapped on the screen (a window manager unmaps
// it on another workspace or when minimised), not minimised, and the view not taken off the
// screen above (covered, locked).
struct PageVisibility {
    ShellRuntime* runtime = nullptr;
    bool window_mapped = false;
    bool iconified = false;
    bool reported = false;
    bool told = false;
};

void tell(PageVisibility& state) {
    const bool visible = state.window_mapped && !state.iconified && state.runtime->view != nullptr &&
                         gtk_widget_get_mapped(GTK_WIDGET(state.runtime->view));
    if (state.told && visible == state.reported) return;
    state.told = true;
    state.reported = visible;
    if (state.runtime->page_visibility) state.runtime->page_visibility(visible);
}

gboolean on_map_event(GtkWidget*, GdkEvent* event, gpointer data) {
    auto& state = *static_cast<PageVisibility*>(data);
    state.window_mapped = event->type == GDK_MAP;
    tell(state);
    return FALSE;
}

gboolean on_state_event(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto& state = *static_cast<PageVisibility*>(data);
    state.iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    tell(state);
    return FALSE;
}

void on_view_mapping(GtkWidget*, gpointer data) {
    tell(*static_cast<PageVisibility*>(data));
}

}  // namespace

void report_page_visibility(ShellRuntime& runtime) {
    auto* state = new PageVisibility{&runtime, false, false, false, false};
    g_signal_connect(runtime.window, "map-event", G_CALLBACK(on_map_event), state);
    g_signal_connect(runtime.window, "unmap-event", G_CALLBACK(on_map_event), state);
    g_signal_connect(runtime.window, "window-state-event", G_CALLBACK(on_state_event), state);
    g_signal_connect_after(runtime.view, "map", G_CALLBACK(on_view_mapping), state);
    g_signal_connect_after(runtime.view, "unmap", G_CALLBACK(on_view_mapping), state);
    g_object_weak_ref(
        G_OBJECT(runtime.window), [](gpointer data, GObject*) { delete static_cast<PageVisibility*>(data); }, state);
}

}  // namespace quenzar
