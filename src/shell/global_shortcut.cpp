// "Mostra Quenzar" as a global shortcut, where the desktop offers the GlobalShortcuts portal: one
// session, one shortcut (Super+Space suggested; the desktop lets the user change it), and each
// activation toggles the window. Elsewhere nothing happens here: the settings dialog says how to
// bind `quenzar-dashboard --toggle` to a key instead.

#include <string>

#include "common/translation.hpp"
#include "shell/shell_runtime.hpp"

namespace quenzar {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kShortcutId = "show";

// State shared by the callbacks below, which hold it by raw pointer. `session` is empty until
// on_session runs, and `response` is the pending Request subscription, 0 when there is none; only
// one request is awaited at a time.
struct Binding {
    ShellRuntime* runtime;
    GDBusConnection* bus;
    std::string sender;  // the unique name as the portal writes it in request paths
    std::string session;
    guint response = 0;
};

// The path of the request the portal makes for `token`, known before the call so that its
// answer cannot come before the subscription.
std::string request_path(const Binding& binding, const char* token) {
    // For sender 1_42 and token quenzar_bind this is
    // /org/freedesktop/portal/desktop/request/1_42/quenzar_bind.
    return std::string(kPortalPath) + "/request/" + binding.sender + "/" + token;
}

using ResponseHandler = void (*)(Binding&, GVariant* results);

// Carries the pointer and the handler through the C callback; GLib deletes it through the free
// function given at subscription.
struct Awaited {
    Binding* binding;
    ResponseHandler handler;
};

// Subscribes to one Response signal and runs `handler` on its results when the portal reports
// success (code 0); any other code ends the sequence silently. Must precede the matching
// call_portal.
void await_response(Binding& binding, const std::string& path, ResponseHandler handler) {
    binding.response = g_dbus_connection_signal_subscribe(
        binding.bus, kPortal, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           gpointer data) {
            auto* awaited = static_cast<Awaited*>(data);
            Binding& binding = *awaited->binding;
            const ResponseHandler handler = awaited->handler;
            // Unsubscribed before the handler runs, because on_session stores a new subscription
            // in binding.response that must survive; `awaited` may be deleted from here on, hence
            // the two copies above.
            g_dbus_connection_signal_unsubscribe(bus, std::exchange(binding.response, 0));
            guint32 code = 1;
            GVariant* results = nullptr;
            g_variant_get(parameters, "(u@a{sv})", &code, &results);
            if (code == 0) handler(binding, results);
            g_variant_unref(results);
        },
        new Awaited{&binding, handler}, [](gpointer data) { delete static_cast<Awaited*>(data); });
}

// A call whose failure (no portal, no such interface) leaves the settings dialog's advice.
void call_portal(Binding& binding, const char* method, GVariant* parameters) {
    // Without auto-start, a portal that is not running makes the call fail instead of being
    // launched by it.
    g_dbus_connection_call(
        binding.bus, kPortal, kPortalPath, kShortcuts, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto& binding = *static_cast<Binding*>(data);
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            // A reply only means the request was taken; its outcome comes with the Response
            // signal.
            if (reply != nullptr) {
                g_variant_unref(reply);
                return;
            }
            g_clear_error(&error);
            // No Response follows a failed call, so its subscription is dropped.
            if (binding.response != 0)
                g_dbus_connection_signal_unsubscribe(binding.bus, std::exchange(binding.response, 0));
        },
        &binding);
}

// Looks for our shortcut among those bound, stores the trigger text the desktop reports and tells
// the page. When the page is not loaded yet, the text just stays in the runtime.
void on_bound(Binding& binding, GVariant* results) {
    GVariant* shortcuts = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
    if (shortcuts == nullptr) return;
    GVariantIter iter;
    g_variant_iter_init(&iter, shortcuts);
    const gchar* id = nullptr;
    GVariant* properties = nullptr;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
        const gchar* trigger = nullptr;
        if (std::string(id) == kShortcutId && g_variant_lookup(properties, "trigger_description", "&s", &trigger))
            binding.runtime->summon_trigger = trigger;
        // Each round of the iterator hands out a new reference to `properties`, while `id` and
        // `trigger` only borrow.
        g_variant_unref(properties);
    }
    g_variant_unref(shortcuts);
    if (binding.runtime->page_loaded && binding.runtime->summon_trigger)
        dispatch_page_event(*binding.runtime, "quenzar:summon-shortcut",
                            nlohmann::json{{"trigger", *binding.runtime->summon_trigger}});
}

// Second step, after CreateSession: stores the session handle, listens for activations, then asks
// to bind the shortcut. The listener is never unsubscribed, so the Binding must not be freed.
void on_session(Binding& binding, GVariant* results) {
    const gchar* session = nullptr;
    if (!g_variant_lookup(results, "session_handle", "&s", &session)) return;
    binding.session = session;
    g_dbus_connection_signal_subscribe(
        binding.bus, kPortal, kShortcuts, "Activated", kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           gpointer data) {
            auto& binding = *static_cast<Binding*>(data);
            const gchar* session = nullptr;
            const gchar* id = nullptr;
            g_variant_get_child(parameters, 0, "&o", &session);
            g_variant_get_child(parameters, 1, "&s", &id);
            // The subscription is not limited to one session, so both the session and the id are
            // compared.
            if (binding.session == session && std::string(id) == kShortcutId) toggle_window(*binding.runtime);
        },
        &binding, nullptr);
    const char* token = "quenzar_bind";
    await_response(binding, request_path(binding, token), on_bound);
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add_parsed(&shortcuts, "(%s, {'description': <%s>, 'preferred_trigger': <'LOGO+space'>})",
                                 kShortcutId, tr("Mostra Quenzar"));
    call_portal(binding, "BindShortcuts",
                g_variant_new_parsed("(%o, %*, '', {'handle_token': <%s>})", session, g_variant_builder_end(&shortcuts),
                                     token));
}

}  // namespace

// Starts the sequence and returns without waiting for the portal: CreateSession, on_session,
// BindShortcuts, on_bound. Without a session bus it does nothing.
void bind_global_shortcut(ShellRuntime& runtime) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return;
    std::string sender = g_dbus_connection_get_unique_name(bus);
    // ":1.42" becomes "1_42", the form used in request paths.
    sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.') c = '_';
    // Lives as long as the process, as the shortcut does.
    auto* binding = new Binding{&runtime, bus, sender, "", 0};
    const char* token = "quenzar_session";
    await_response(*binding, request_path(*binding, token), on_session);
    call_portal(*binding, "CreateSession",
                g_variant_new_parsed("({'handle_token': <%s>, 'session_handle_token': <%s>},)", token, token));
}

}  // namespace quenzar
