#pragma once

// Owning pointers for the C handles of GLib and its descendants: each lets its handle go the way
// GLib asks, once, whichever way the code leaves. An empty pointer lets nothing go.

#include <gio/gio.h>
#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace quenzar {

template <auto Free>
struct GLibDeleter {
    template <typename T>
    void operator()(T* handle) const {
        Free(handle);
    }
};

// An owner of a `T*` let go with `Free`; the aliases below name the common ones.
template <typename T, auto Free>
using GLibPtr = std::unique_ptr<T, GLibDeleter<Free>>;

template <typename T>
using GObjectPtr = GLibPtr<T, g_object_unref>;
using GErrorPtr = GLibPtr<GError, g_error_free>;
using GCharPtr = GLibPtr<gchar, g_free>;
// A NULL-terminated array of strings.
using GStrvPtr = GLibPtr<gchar*, g_strfreev>;
using GVariantPtr = GLibPtr<GVariant, g_variant_unref>;
using GBytesPtr = GLibPtr<GBytes, g_bytes_unref>;
using GByteArrayPtr = GLibPtr<GByteArray, g_byte_array_unref>;
using GUriPtr = GLibPtr<GUri, g_uri_unref>;
using GDateTimePtr = GLibPtr<GDateTime, g_date_time_unref>;
using GKeyFilePtr = GLibPtr<GKeyFile, g_key_file_unref>;
// Let go only: a source attached to a context stays until destroyed or done.
using GSourcePtr = GLibPtr<GSource, g_source_unref>;

}  // namespace quenzar
