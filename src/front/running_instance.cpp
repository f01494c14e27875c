#include "front/running_instance.hpp"

#include <gio/gio.h>

namespace quenzar {

namespace {

bool name_has_owner(GDBusConnection* bus, const std::string& name) {
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply != nullptr) g_variant_get(reply, "(b)", &owned);
    return owned == TRUE;
}

}  // namespace

bool ask_running_instance(const std::string& application_id, StartRequest request) {
    if (!g_application_id_is_valid(application_id.c_str())) return false;
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr || !name_has_owner(bus, application_id)) return false;
    // A launcher never becomes the primary instance: if the running one has just ended, the
    // registration fails instead of taking its place, and the caller starts the program.
    g_autoptr(GApplication) application = g_application_new(application_id.c_str(), G_APPLICATION_IS_LAUNCHER);
    if (!g_application_register(application, nullptr, nullptr) || !g_application_get_is_remote(application)) {
        return false;
    }
    if (request == StartRequest::Toggle) {
        g_action_group_activate_action(G_ACTION_GROUP(application), "toggle", nullptr);
    } else {
        g_application_activate(application);
    }
    // The requests are sent asynchronously: they must have left before the process ends.
    return g_dbus_connection_flush_sync(bus, nullptr, nullptr) == TRUE;
}

}  // namespace quenzar
