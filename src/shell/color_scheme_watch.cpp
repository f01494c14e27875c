// Follows the desktop's colour-scheme preference for the page's "Automatico" theme: the desktop
// portal's appearance setting (read once, then its SettingChanged signal), and GTK's own theme
// settings where the portal states no preference. Each change reaches the page as a
// `quenzar:color-scheme-changed` event; `get_color_scheme` answers once the portal has been asked.

#include <optional>
#include <string>
#include <vector>

#include "common/glib_ptr.hpp"
#include "common/translation.hpp"
#include "shell/color_scheme.hpp"
#include "shell/portal_settings.hpp"
#include "shell/shell_runtime.hpp"

namespace quenzar {

namespace {

constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorSchemeKey = "color-scheme";
// A portal that does not answer within this leaves the choice to GTK's settings.
constexpr int kReadTimeoutMs = 1500;

}  // namespace

// State shared by the portal callbacks, the GTK callbacks and answer_color_scheme. `appearance`
// stays empty while the portal has given no usable value, and `waiting` holds requests only until
// `settled` turns true, which happens once. There is no lock: GDBus delivers its callbacks in the
// main context of the thread that calls follow_color_scheme, so that has to be GTK's thread.
struct ColorSchemeWatch {
    ShellRuntime* runtime = nullptr;
    GDBusConnection* bus = nullptr;
    std::optional<std::uint32_t> appearance;
    ColorScheme current = ColorScheme::Dark;
    bool settled = false;
    std::vector<Responder> waiting;
};

namespace {

ColorScheme resolve(const ColorSchemeWatch& watch) {
    gboolean prefer_dark = FALSE;
    gchar* raw_theme = nullptr;
    GtkSettings* settings = gtk_settings_get_default();
    if (settings != nullptr) {
        g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &raw_theme,
                     nullptr);
    }
    // g_object_get hands over a copy of the theme name, freed here; it stays null when there are
    // no default settings.
    const GCharPtr theme(raw_theme);
    return resolve_color_scheme(watch.appearance, prefer_dark != FALSE, theme ? theme.get() : "");
}

// The quotes make it a JSON string; the two possible names need no escaping.
std::string reply_text(ColorScheme scheme) {
    return "\"" + std::string(color_scheme_name(scheme)) + "\"";
}

void update(ColorSchemeWatch& watch) {
    const ColorScheme scheme = resolve(watch);
    // Compares the resolved scheme, not the setting that changed: if the portal prefers dark, a
    // new GTK theme name sends no event.
    if (scheme == watch.current) return;
    watch.current = scheme;
    // Before the first answer the page has not asked yet: the answer carries the value.
    if (!watch.settled || watch.runtime->view == nullptr) return;
    const std::string script =
        "window.dispatchEvent(new CustomEvent('quenzar:color-scheme-changed', { detail: { scheme: '" +
        std::string(color_scheme_name(scheme)) + "' } }));";
    webkit_web_view_evaluate_javascript(watch.runtime->view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Ends the waiting phase, after the portal's reply, its failure, or at once without a bus. The
// scheme is resolved afresh because `current` may still hold its initial value.
void settle(ColorSchemeWatch& watch) {
    if (watch.settled) return;
    watch.current = resolve(watch);
    watch.settled = true;
    // `settled` is already true and the list is moved out first, so a responder that leads to a
    // new request is answered directly and does not alter the list being walked.
    for (const Responder& reply : std::exchange(watch.waiting, {})) {
        reply(CommandOutcome::ok(reply_text(watch.current)));
    }
}

// A value that is not a uint32 counts as no preference, so GTK's settings decide.
std::optional<std::uint32_t> appearance_of(GVariant* value) {
    const GVariantPtr inner = portal_setting_value(value);
    std::optional<std::uint32_t> result;
    if (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32)) result = g_variant_get_uint32(inner.get());
    return result;
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                        gpointer data) {
    // g_variant_get requires a matching type, so a signal of another shape is dropped first.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    auto& watch = *static_cast<ColorSchemeWatch*>(data);
    const gchar* space = nullptr;
    const gchar* key = nullptr;
    GVariant* raw_value = nullptr;
    // The two "&s" strings are borrowed from `parameters` and last only for this call, while "v"
    // returns a reference that must be released.
    g_variant_get(parameters, "(&s&sv)", &space, &key, &raw_value);
    const GVariantPtr value(raw_value);
    // The subscription filters on the namespace only, so other appearance keys arrive here as
    // well.
    if (g_strcmp0(space, kAppearance) == 0 && g_strcmp0(key, kColorSchemeKey) == 0) {
        watch.appearance = appearance_of(value.get());
        update(watch);
    }
}

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto& watch = *static_cast<ColorSchemeWatch*>(data);
    const GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
    // On failure or timeout the reply is null and `appearance` is left alone, so a value already
    // brought by SettingChanged still counts.
    if (reply) {
        const GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
        watch.appearance = appearance_of(value.get());
    }
    // No portal, or no such setting: GTK's settings decide.
    settle(watch);
}

void on_gtk_setting(GObject*, GParamSpec*, gpointer data) {
    update(*static_cast<ColorSchemeWatch*>(data));
}

}  // namespace

// Call once, since a second call would replace the watch and connect the GTK signals again.
void follow_color_scheme(ShellRuntime& runtime) {
    // Lives as long as the process, like the window it serves.
    auto* watch = new ColorSchemeWatch{};
    watch->runtime = &runtime;
    runtime.color_scheme = watch;
    if (GtkSettings* settings = gtk_settings_get_default()) {
        g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_gtk_setting), watch);
        g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_gtk_setting), watch);
    }
    watch->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (watch->bus == nullptr) {
        // With no bus there will be no reply to wait for, so requests are answered from GTK's
        // settings straight away.
        settle(*watch);
        return;
    }
    // Subscribed before the read is sent, so a change made between the two is not missed.
    g_dbus_connection_signal_subscribe(watch->bus, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath,
                                       kAppearance, G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, watch, nullptr);
    g_dbus_connection_call(watch->bus, kPortalName, kPortalPath, kSettingsInterface, "Read",
                           g_variant_new("(ss)", kAppearance, kColorSchemeKey), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, kReadTimeoutMs, nullptr, on_read, watch);
}

void answer_color_scheme(ShellRuntime& runtime, const Responder& reply) {
    ColorSchemeWatch* watch = runtime.color_scheme;
    if (watch == nullptr) {
        reply(CommandOutcome::fail(tr("Preferenza del desktop non disponibile")));
    } else if (!watch->settled) {
        // The responder is kept and called by settle, at the latest when the read times out.
        watch->waiting.push_back(reply);
    } else {
        reply(CommandOutcome::ok(reply_text(watch->current)));
    }
}

}  // namespace quenzar
