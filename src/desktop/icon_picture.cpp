#include "desktop/icon_picture.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string_view>

#include "common/bounded_file.hpp"
#include "store/base64.hpp"

namespace quenzar {

namespace {

constexpr std::string_view kPngPrefix = "data:image/png;base64,";

std::string data_url_of(std::string_view png) {
    std::string url(kPngPrefix);
    url.resize(kPngPrefix.size() + base64::encoded_length(png.size()));
    base64::encode(reinterpret_cast<const unsigned char*>(png.data()), png.size(), url.data() + kPngPrefix.size());
    return url;
}

// A PNG file drawn at the very size shown: decoding and encoding it again would only cost time.
bool is_png_of_icon_size(std::string_view bytes) {
    constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
    if (bytes.size() < 24 || !bytes.starts_with(kSignature) || bytes.substr(12, 4) != "IHDR") return false;
    const auto big_endian = [&](std::size_t at) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[i])); };
        return (byte(at) << 24) | (byte(at + 1) << 16) | (byte(at + 2) << 8) | byte(at + 3);
    };
    return big_endian(16) == icon_size && big_endian(20) == icon_size;
}

// The loader for what the bytes start with, else for what the file's name says; null leaves it to
// gdk-pixbuf's own guess, which needs the desktop's MIME database.
const char* loader_type_of(std::string_view file, std::string_view bytes) {
    if (bytes.starts_with("\x89PNG")) return "png";
    if (bytes.starts_with("\x1f\x8b")) return "svg";  // compressed SVG
    if (bytes.starts_with("/* XPM */")) return "xpm";
    const std::string_view head = bytes.substr(0, 1024);
    if (head.find("<svg") != std::string_view::npos) return "svg";
    const auto dot = file.rfind('.');
    if (dot == std::string_view::npos) return nullptr;
    const std::string_view extension = file.substr(dot + 1);
    if (extension == "svg" || extension == "svgz") return "svg";
    if (extension == "png") return "png";
    if (extension == "xpm") return "xpm";
    return nullptr;
}

// Scales the picture to fit icon_size as it is decoded, as gdk_pixbuf_new_from_file_at_scale does.
void fit_icon_size(GdkPixbufLoader* loader, int width, int height, gpointer) {
    if (width <= 0 || height <= 0) return;
    if (width >= height) {
        height = std::max(1, static_cast<int>(std::lround(static_cast<double>(height) * icon_size / width)));
        width = icon_size;
    } else {
        width = std::max(1, static_cast<int>(std::lround(static_cast<double>(width) * icon_size / height)));
        height = icon_size;
    }
    gdk_pixbuf_loader_set_size(loader, width, height);
}

// The picture `bytes` hold, decoded by a loader of `type` (sniffed from the bytes when null).
GdkPixbuf* decode(std::string_view bytes, const char* type) {
    GdkPixbufLoader* loader =
        type != nullptr ? gdk_pixbuf_loader_new_with_type(type, nullptr) : gdk_pixbuf_loader_new();
    if (loader == nullptr) return nullptr;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(fit_icon_size), nullptr);
    const bool written =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr) == TRUE;
    // Closed whatever happened: a loader must be closed before it goes.
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr) == TRUE;
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf != nullptr) g_object_ref(pixbuf);
    g_object_unref(loader);
    return pixbuf;
}

}  // namespace

std::optional<std::string> IconPictures::data_url_of_file(const std::string& file) {
    const auto bytes = read_bounded_file(file, icon_file_limit);
    if (!bytes) return std::nullopt;
    const std::string_view content = bytes.value();
    if (is_png_of_icon_size(content)) return data_url_of(content);
    const char* named = loader_type_of(file, content);
    GdkPixbuf* pixbuf = decode(content, named);
    if (pixbuf == nullptr && named != nullptr) pixbuf = decode(content, nullptr);
    if (pixbuf == nullptr) return std::nullopt;
    auto url = data_url_of_pixbuf(pixbuf);
    g_object_unref(pixbuf);
    return url;
}

std::optional<std::string> IconPictures::data_url_of_pixbuf(GdkPixbuf* pixbuf) {
    if (pixbuf == nullptr || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) return std::nullopt;
    try {
        return data_url_of(png_.encode(gdk_pixbuf_read_pixels(pixbuf), gdk_pixbuf_get_width(pixbuf),
                                       gdk_pixbuf_get_height(pixbuf), gdk_pixbuf_get_rowstride(pixbuf),
                                       gdk_pixbuf_get_n_channels(pixbuf)));
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

}  // namespace quenzar
