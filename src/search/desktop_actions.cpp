/*
 * Carries out a chosen search result. A tile goes to xdg-open or the program starter according to
 * its kind, and a request for the window becomes a D-Bus call to the running program. Both are
 * free functions without state, handed out in a SearchActions, and their failures end as warnings
 * in the log instead of reaching the caller.
 */
#include "search/desktop_actions.hpp"

#include <gio/gio.h>

#include <string>

#include "desktop/process_spawn.hpp"
#include "desktop/program_starter.hpp"
#include "shell/permissions.hpp"

namespace quenzar::search {

namespace {

// The path is the name with its dots turned into slashes, the form D-Bus activation of
// applications expects, so the two change together.
constexpr const char* kApplicationName = "it.quenzardashboard.app";
constexpr const char* kApplicationPath = "/it/quenzardashboard/app";

void open_tile(const Tile& tile) {
    if (tile.kind == "url") {
        // The same addresses the window's opener accepts.
        if (!url_in_opener_scope(tile.target)) {
            g_warning("%s", url_refusal_text(tile.target).c_str());
            return;
        }
        if (Status status = spawn_detached("xdg-open", {"xdg-open", tile.target}); !status)
            g_warning("%s", status.error().c_str());
    } else if (tile.kind == "document") {
        // Without a target there is nothing to hand to xdg-open, so the tile is dropped silently.
        if (tile.target.empty()) return;
        if (Status status = spawn_detached("xdg-open", {"xdg-open", tile.target}); !status)
            g_warning("%s", status.error().c_str());
    } else {
        launch_application(
            tile.target, [] { return static_cast<GAppLaunchContext*>(nullptr); },
            [](const Status& status) {
                if (!status) g_warning("%s", status.error().c_str());
            });
    }
}

void open_window(const std::string& query, std::uint32_t) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_warning("%s", error->message);
        g_error_free(error);
        return;
    }
    GVariantBuilder platform;
    g_variant_builder_init(&platform, G_VARIANT_TYPE_VARDICT);
    // The bus starts the program when it is not running; the call waits for nothing.
    g_dbus_connection_call(
        bus, kApplicationName, kApplicationPath, "org.freedesktop.Application", "ActivateAction",
        g_variant_new("(s@ava{sv})", launcher_query_action, g_variant_new_parsed("[<%s>]", query.c_str()), &platform),
        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GError* failure = nullptr;
            // Finishing the call yields either a reply or an error, and whichever comes is owned
            // here.
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
            if (reply != nullptr) g_variant_unref(reply);
            if (failure != nullptr) {
                g_warning("%s", failure->message);
                g_error_free(failure);
            }
        },
        nullptr);
    // The pending call keeps its own reference to the connection, so dropping this one does not
    // cancel it.
    g_object_unref(bus);
}

}  // namespace

// Leaves `calculate` unset: the provider's main fills it in before building the service.
SearchActions desktop_actions() {
    SearchActions actions;
    actions.open_tile = open_tile;
    actions.open_window = open_window;
    return actions;
}

}  // namespace quenzar::search
