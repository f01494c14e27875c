// Follows the desktop's text scaling factor (GNOME's org.gnome.desktop.interface
// text-scaling-factor), read through the desktop portal's settings and, where no portal states it,
// from GSettings when that schema is installed, and zooms the page by it unless the user has chosen
// a text size of their own.

#include <optional>

#include "shell/portal_settings.hpp"
#include "shell/shell_runtime.hpp"
#include "shell/text_scale.hpp"

namespace quenzar {

namespace {

constexpr const char* kInterfaceSchema = "org.gnome.desktop.interface";
constexpr const char* kScalingKey = "text-scaling-factor";
// A portal that stays silent this long makes the read fail, and on_read then turns to GSettings.
constexpr int kReadTimeoutMs = 1500;

}  // namespace

// The user data of every callback below. The two sources are kept apart, so desktop changes are
// still recorded while the user's size wins, and clearing that size returns to the latest factor.
struct TextScaleWatch {
    ShellRuntime* runtime = nullptr;
    std::optional<double> desktop_factor;
    std::optional<int> percent;
    // Stays null until the GSettings fallback is taken; the reference held here keeps the change
    // signal coming.
    GSettings* settings = nullptr;
};

namespace {

// Before the view exists this does nothing, but the values stay in the watch for a later call.
void apply(const TextScaleWatch& watch) {
    if (watch.runtime->view == nullptr) return;
    const double zoom = page_zoom(watch.desktop_factor, watch.percent);
    if (webkit_web_view_get_zoom_level(watch.runtime->view) != zoom) {
        webkit_web_view_set_zoom_level(watch.runtime->view, zoom);
    }
}

// A value that is not a double gives none, so callers keep the factor they have or try the
// fallback.
std::optional<double> factor_of(GVariant* value) {
    const GVariantPtr inner = portal_setting_value(value);
    std::optional<double> result;
    if (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_DOUBLE)) result = g_variant_get_double(inner.get());
    return result;
}

void on_gsettings_changed(GSettings* settings, const gchar*, gpointer data) {
    auto& watch = *static_cast<TextScaleWatch*>(data);
    watch.desktop_factor = g_settings_get_double(settings, kScalingKey);
    apply(watch);
}

// Without a portal that states the factor: GSettings, when the desktop's schema is installed (asking
// for a schema that is not there would end the process).
void follow_gsettings(TextScaleWatch& watch) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr || watch.settings != nullptr) return;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kInterfaceSchema, TRUE);
    if (schema == nullptr) return;
    // Reading a key the schema lacks would end the process too, so it is checked before any
    // GSettings object is made.
    const bool has_key = g_settings_schema_has_key(schema, kScalingKey);
    g_settings_schema_unref(schema);
    if (!has_key) return;
    watch.settings = g_settings_new(kInterfaceSchema);
    g_signal_connect(watch.settings, "changed::text-scaling-factor", G_CALLBACK(on_gsettings_changed), &watch);
    // The signal reports only later changes, so the current value is fetched by calling the
    // handler directly.
    on_gsettings_changed(watch.settings, kScalingKey, &watch);
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                        gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    auto& watch = *static_cast<TextScaleWatch*>(data);
    const gchar* space = nullptr;
    const gchar* key = nullptr;
    GVariant* raw_value = nullptr;
    // The two strings are borrowed from the parameters, while the value comes with a reference of
    // its own that must be released.
    g_variant_get(parameters, "(&s&sv)", &space, &key, &raw_value);
    const GVariantPtr value(raw_value);
    if (g_strcmp0(space, kInterfaceSchema) == 0 && g_strcmp0(key, kScalingKey) == 0) {
        if (auto factor = factor_of(value.get())) {
            watch.desktop_factor = factor;
            apply(watch);
        }
    }
}

// A failed or timed-out call leaves the reply null and ends in the fallback, just as a value of
// the wrong type does.
void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto& watch = *static_cast<TextScaleWatch*>(data);
    const GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
    std::optional<double> factor;
    if (reply) {
        const GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
        factor = factor_of(value.get());
    }
    if (factor) {
        watch.desktop_factor = factor;
        apply(watch);
    } else {
        follow_gsettings(watch);
    }
}

}  // namespace

void follow_text_scale(ShellRuntime& runtime) {
    // Lives as long as the process, like the window it serves.
    auto* watch = new TextScaleWatch{};
    watch->runtime = &runtime;
    runtime.text_scale = watch;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) {
        follow_gsettings(*watch);
        return;
    }
    // Subscribed before the read, so a change made while the read is under way is not missed. The
    // schema name filters on the signal's first argument; the handler still has to check the key.
    g_dbus_connection_signal_subscribe(bus, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath,
                                       kInterfaceSchema, G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, watch, nullptr);
    g_dbus_connection_call(bus, kPortalName, kPortalPath, kSettingsInterface, "Read",
                           g_variant_new("(ss)", kInterfaceSchema, kScalingKey), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, kReadTimeoutMs, nullptr, on_read, watch);
    g_object_unref(bus);
}

// Has no effect before follow_text_scale has run. With a desktop factor of 1.25, choosing 150
// zooms to 1.5, and passing none goes back to 1.25.
void set_text_size(ShellRuntime& runtime, std::optional<int> percent) {
    if (runtime.text_scale == nullptr) return;
    runtime.text_scale->percent = percent;
    apply(*runtime.text_scale);
}

// Needed because a factor or size that arrived before the view was only stored.
void apply_text_scale(ShellRuntime& runtime) {
    if (runtime.text_scale != nullptr) apply(*runtime.text_scale);
}

}  // namespace quenzar
