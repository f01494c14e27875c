#pragma once

#include <gio/gio.h>

#include <string>

#include "common/glib_ptr.hpp"

namespace quenzar {

/// The SHA-256 fingerprint of a certificate's DER bytes, lowercase hex: what a pin names.
inline std::string certificate_fingerprint(GTlsCertificate* certificate) {
    GByteArray* raw = nullptr;
    g_object_get(certificate, "certificate", &raw, nullptr);
    const GByteArrayPtr der(raw);
    if (!der) return {};
    const GCharPtr hex(g_compute_checksum_for_data(G_CHECKSUM_SHA256, der->data, der->len));
    return hex.get();
}

}  // namespace quenzar
