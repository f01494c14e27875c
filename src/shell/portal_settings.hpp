#pragma once
// The desktop portal's settings (org.freedesktop.portal.Settings): where they are asked for, and
// their values taken out of the variants that carry them.

#include <gio/gio.h>

#include "common/glib_ptr.hpp"

namespace quenzar {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";

// A setting's value arrives wrapped in one or two variants (Read wraps it once more than ReadOne):
// the innermost value.
inline GVariantPtr portal_setting_value(GVariant* value) {
    GVariantPtr inner(g_variant_ref(value));
    while (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT)) inner.reset(g_variant_get_variant(inner.get()));
    return inner;
}

}  // namespace quenzar
