// Opens web addresses, mail addresses and files with the desktop's default handlers (GIO).

#include <gio/gio.h>

#include "common/glib_ptr.hpp"
#include "common/translation.hpp"
#include "shell/permissions.hpp"
#include "shell/shell_runtime.hpp"

namespace quenzar {

namespace {

// Starts the launch and returns; the reply comes from the callback, with JSON null on success or
// GIO's message on failure.
void launch_default_for_uri(ShellRuntime& runtime, const std::string& uri, const Responder& reply) {
    GdkDisplay* display = gtk_widget_get_display(runtime.window);
    GObjectPtr<GdkAppLaunchContext> launch(gdk_display_get_app_launch_context(display));
    // `reply` is a reference that may be gone when the callback runs, so a heap copy travels with
    // the call and `done` frees it.
    auto* pending = new Responder(reply);
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), G_APP_LAUNCH_CONTEXT(launch.get()), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Responder> done(static_cast<Responder*>(data));
            GError* raw_error = nullptr;
            if (g_app_info_launch_default_for_uri_finish(result, &raw_error)) {
                (*done)(CommandOutcome::ok("null"));
            } else {
                GErrorPtr error(raw_error);
                (*done)(CommandOutcome::fail(error->message));
            }
        },
        pending);
}

}  // namespace

// An address outside the opener scope is refused before anything is launched.
void open_url(ShellRuntime& runtime, const std::string& url, const Responder& reply) {
    if (!url_in_opener_scope(url)) {
        reply(CommandOutcome::fail(url_refusal_text(url)));
        return;
    }
    launch_default_for_uri(runtime, url, reply);
}

void open_path(ShellRuntime& runtime, const std::string& path, const Responder& reply) {
    if (path.empty()) {
        reply(CommandOutcome::fail(tr("Percorso vuoto")));
        return;
    }
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    GCharPtr uri(g_file_get_uri(file.get()));
    launch_default_for_uri(runtime, uri.get(), reply);
}

// No page request waits for this launch, so a refused link is dropped and the result ignored.
void open_intercepted_link(ShellRuntime& runtime, const std::string& uri) {
    if (!url_in_opener_scope(uri)) return;
    launch_default_for_uri(runtime, uri, [](const CommandOutcome&) {});
}

}  // namespace quenzar
