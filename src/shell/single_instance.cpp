// One window for the product: the first process owns the application id on the session bus; a
// later start asks it to present its window (or to toggle it, or to open the launcher on a query)
// and ends. Without a session bus every start runs on its own, as it always did.

#include <string>

#include "shell/shell_runtime.hpp"

namespace quenzar {

namespace {

// The actions a second start, the desktop's search or a key binding ask of the running program.
constexpr const char* kToggleAction = "toggle";
constexpr const char* kLauncherQueryAction = "launcher-query";

void on_activate(GApplication*, gpointer data) {
    auto& runtime = *static_cast<ShellRuntime*>(data);
    if (runtime.window == nullptr) return;
    gtk_widget_show(runtime.window);
    gtk_window_present(GTK_WINDOW(runtime.window));
}

void on_toggle(GSimpleAction*, GVariant*, gpointer data) {
    toggle_window(*static_cast<ShellRuntime*>(data));
}

void on_launcher_query(GSimpleAction*, GVariant* parameter, gpointer data) {
    summon_window(*static_cast<ShellRuntime*>(data), g_variant_get_string(parameter, nullptr));
}

void add_actions(GtkApplication* application, ShellRuntime& runtime) {
    GSimpleAction* toggle = g_simple_action_new(kToggleAction, nullptr);
    g_signal_connect(toggle, "activate", G_CALLBACK(on_toggle), &runtime);
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(toggle));
    g_object_unref(toggle);
    GSimpleAction* query = g_simple_action_new(kLauncherQueryAction, G_VARIANT_TYPE_STRING);
    g_signal_connect(query, "activate", G_CALLBACK(on_launcher_query), &runtime);
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(query));
    g_object_unref(query);
}

// Hands the start's request to the running instance as one of its actions. Connected to
// "handle-local-options", which g_application_run emits first: answering 0 ends the run there,
// the request sent, without the plain activation.
gint ask_running_instance(GApplication* application, GVariantDict*, gpointer data) {
    const auto& runtime = *static_cast<const ShellRuntime*>(data);
    if (runtime.start_toggle) {
        g_action_group_activate_action(G_ACTION_GROUP(application), kToggleAction, nullptr);
    } else if (runtime.start_query) {
        g_action_group_activate_action(G_ACTION_GROUP(application), kLauncherQueryAction,
                                       g_variant_new_string(runtime.start_query->c_str()));
    } else {
        return -1;
    }
    return 0;
}

}  // namespace

void summon_window(ShellRuntime& runtime, const std::string& query) {
    if (runtime.window == nullptr) return;
    gtk_widget_show(runtime.window);
    gtk_window_present(GTK_WINDOW(runtime.window));
    if (runtime.view != nullptr) gtk_widget_grab_focus(GTK_WIDGET(runtime.view));
    if (runtime.page_loaded) {
        dispatch_page_event(runtime, "quenzar:launcher-query", nlohmann::json{{"query", query}});
    } else {
        runtime.pending_launcher_query = query;
    }
}

void toggle_window(ShellRuntime& runtime) {
    if (runtime.window == nullptr) return;
    if (gtk_widget_get_visible(runtime.window) && gtk_window_is_active(GTK_WINDOW(runtime.window))) {
        gtk_widget_hide(runtime.window);
        return;
    }
    summon_window(runtime, "");
}

bool hand_over_to_running_instance(ShellRuntime& runtime) {
    if (!runtime.profile.single_instance) return false;
    const std::string id(runtime.context.identity.identifier);
    if (!g_application_id_is_valid(id.c_str())) return false;
    GtkApplication* application = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    add_actions(application, runtime);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
        // The bus refused the name: run on our own rather than not at all.
        g_warning("running without the single-instance guard: %s", error != nullptr ? error->message : "");
        g_clear_error(&error);
        g_object_unref(application);
        return false;
    }
    if (g_application_get_is_remote(G_APPLICATION(application))) {
        // Run as the remote it is: it asks the running instance to activate (or to do what the
        // command line asks), waits until the request has left and leaves the bus. Destroyed while still registered,
        // the application would warn that it did not unregister from D-Bus.
        std::string name(runtime.context.identity.package_name);
        char* arguments[] = {name.data(), nullptr};
        g_signal_connect(application, "handle-local-options", G_CALLBACK(ask_running_instance), &runtime);
        g_application_run(G_APPLICATION(application), 1, arguments);
        g_object_unref(application);
        return true;
    }
    // The primary instance (or no session bus at all): keep the application for the process.
    g_signal_connect(application, "activate", G_CALLBACK(on_activate), &runtime);
    runtime.application = application;
    return false;
}

}  // namespace quenzar
