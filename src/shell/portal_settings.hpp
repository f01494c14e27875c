#pragma once
// The desktop portal's settings (org.freedesktop.portal.Settings): where they are asked for, and
// their values taken out of the variants that carry them.

#include <gio/gio.h>

namespace quenzar {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";

// A setting's value arrives wrapped in one or two variants (Read wraps it once more than ReadOne):
// the innermost value, with a reference of its own for the caller to drop.
inline GVariant* portal_setting_value(GVariant* value) {
    GVariant* inner = g_variant_ref(value);
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant* next = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = next;
    }
    return inner;
}

}  // namespace quenzar
