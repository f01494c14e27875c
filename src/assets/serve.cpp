/*
 * Turns a request path into a table key, and the bytes found there into a content type. serve
 * trims and decodes the path, tries four keys in order and takes the first that unpacks. The type
 * comes from the leading bytes where they are telling, otherwise from the path's extension. No
 * state is kept between calls.
 */
#include "assets/serve.hpp"

#include <array>
#include <cstring>

#include "common/utf8.hpp"

namespace quenzar::assets {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool starts_with_bytes(std::string_view bytes, std::size_t at, std::string_view signature) {
    // The length test comes first because substr throws when `at` lies past the end.
    return bytes.size() >= at + signature.size() && bytes.substr(at, signature.size()) == signature;
}

// File signatures of the kinds a page build can hold.
std::string detect_by_signature(std::string_view b) {
    using namespace std::string_view_literals;
    if (starts_with_bytes(b, 0, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
    if (starts_with_bytes(b, 0, "\xFF\xD8\xFF"sv)) return "image/jpeg";
    if (starts_with_bytes(b, 0, "GIF87a"sv) || starts_with_bytes(b, 0, "GIF89a"sv)) return "image/gif";
    // RIFF is a container shared with other formats; its size field fills bytes 4 to 7 and the
    // kind follows at 8.
    if (starts_with_bytes(b, 0, "RIFF"sv) && starts_with_bytes(b, 8, "WEBP"sv)) return "image/webp";
    // The sv suffix keeps the literal's full length; read as a C string it would end at its first
    // zero byte and match everything.
    if (starts_with_bytes(b, 0, "\x00\x00\x01\x00"sv)) return "image/vnd.microsoft.icon";
    if (starts_with_bytes(b, 0, "BM"sv) && b.size() > 14) return "image/bmp";
    if (starts_with_bytes(b, 0, "wOF2"sv)) return "font/woff2";
    if (starts_with_bytes(b, 0, "wOFF"sv)) return "font/woff";
    if (starts_with_bytes(b, 0, "\x00\x01\x00\x00\x00"sv)) return "font/ttf";
    if (starts_with_bytes(b, 0, "OTTO"sv)) return "font/otf";
    if (starts_with_bytes(b, 0, "%PDF"sv)) return "application/pdf";
    // The literal is split because a hex escape takes every hex digit after it: "\x00a" would be
    // the single byte 0x0A.
    if (starts_with_bytes(b, 0,
                          "\x00"
                          "asm"sv))
        return "application/wasm";
    if (starts_with_bytes(b, 4, "ftyp"sv)) return "video/mp4";
    return {};
}

std::string by_extension(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    // "app.min.js" gives "js". Without a dot the extension is empty, matches no row and falls
    // through to text/html. The comparison is case-sensitive.
    const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    struct Row {
        std::string_view ext, type;
    };
    static constexpr std::array<Row, 16> kTable{{
        {"html", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"svg", "image/svg+xml"},
        {"ico", "image/vnd.microsoft.icon"},
        {"txt", "text/plain"},
        {"csv", "text/csv"},
        {"rtf", "application/rtf"},
        {"mp4", "video/mp4"},
        {"bin", "application/octet-stream"},
    }};
    for (const Row& row : kTable) {
        if (row.ext == ext) return std::string(row.type);
    }
    return "text/html";
}

}  // namespace

std::string decode_request_path(std::string_view path) {
    std::string raw;
    raw.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        // Both digits must lie inside the path, so a trailing "%4" is copied as it stands.
        if (path[i] == '%' && i + 2 < path.size()) {
            const int hi = hex_value(path[i + 1]);
            const int lo = hex_value(path[i + 2]);
            if (hi >= 0 && lo >= 0) {
                raw.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        raw.push_back(path[i]);
    }
    // UTF-8 is checked after all escapes are joined, since one character may span several:
    // "%C3%A8" is two bytes but one letter.
    return to_utf8_lossy(raw);
}

std::string content_type_for(std::string_view path, std::string_view bytes) {
    if (path.ends_with(".svg")) return by_extension(path);
    std::string detected = detect_by_signature(bytes);
    if (detected.empty() || detected == "text/plain") return by_extension(path);
    return detected;
}

std::optional<ServedAsset> serve(const AssetTable& table, std::string_view request_path) {
    // One slash goes, before decoding: "/docs/" becomes "/docs", and "/" becomes empty and then
    // "index.html".
    if (request_path.ends_with('/')) request_path.remove_suffix(1);
    std::string path = decode_request_path(request_path);
    if (path.empty()) {
        path = "index.html";
    } else if (path.front() == '/') {
        path.erase(0, 1);
    }
    // "/about" tries "/about", "/about.html", "/about/index.html" and last "/index.html". A key
    // whose stream fails to unpack counts as absent, and the next one is tried.
    const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
    for (const std::string& key : candidates) {
        if (auto bytes = table.lookup(key)) {
            // Judged from the requested path, not the key that answered, and before the bytes are
            // moved out below.
            std::string type = content_type_for(path, *bytes);
            return ServedAsset{key, std::move(type), std::move(*bytes)};
        }
    }
    return std::nullopt;
}

}  // namespace quenzar::assets
