// One window for the product: the first process owns the application id on the session bus; a
// later start asks it to present its window and ends. Without a session bus every start runs on
// its own, as it always did.

#include <string>

#include "shell/shell_runtime.hpp"

namespace quenzar {

namespace {

void on_activate(GApplication*, gpointer data) {
    auto& runtime = *static_cast<ShellRuntime*>(data);
    if (runtime.window != nullptr) gtk_window_present(GTK_WINDOW(runtime.window));
}

}  // namespace

bool hand_over_to_running_instance(ShellRuntime& runtime) {
    if (!runtime.profile.single_instance) return false;
    const std::string id(runtime.context.identity.identifier);
    if (!g_application_id_is_valid(id.c_str())) return false;
    GtkApplication* application = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
        // The bus refused the name: run on our own rather than not at all.
        g_warning("running without the single-instance guard: %s", error != nullptr ? error->message : "");
        g_clear_error(&error);
        g_object_unref(application);
        return false;
    }
    if (g_application_get_is_remote(G_APPLICATION(application))) {
        // Run as the remote it is: it asks the running instance to activate, waits until the request
        // has left and leaves the bus. Destroyed while still registered, the application would warn
        // that it did not unregister from D-Bus.
        std::string name(runtime.context.identity.package_name);
        char* arguments[] = {name.data(), nullptr};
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
