// Feeds arbitrary bytes to the local image reader's name rules and to its Base64 encoder:
// - the media type matches a plain re-statement of the rules (last component, extension after
//   a dot that is not the first character, ASCII case ignored, UTF-8 only);
// - a name without an accepted extension is refused before any file access, and one with an
//   accepted extension fails with a system error text when the file cannot exist;
// - the encoding has the standard length, alphabet and padding, and decodes to the input.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/base64.hpp"
#include "store/local_image.hpp"

namespace {

[[noreturn]] void fail(const char* what, std::string_view input) {
    std::fprintf(stderr, "check failed: %s (input of %zu bytes)\n", what, input.size());
    std::abort();
}

bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length;
        std::uint32_t code;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// The rules restated over a list of components.
std::optional<std::string> expected_type(std::string_view path) {
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view component = path.substr(start, slash - start);
        if (!component.empty() && component != ".") components.push_back(component);
        start = slash + 1;
    }
    if (components.empty() || components.back() == "..") return std::nullopt;
    const std::string_view name = components.back();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string_view extension = name.substr(dot + 1);
    if (!valid_utf8(extension)) return std::nullopt;
    std::string lower;
    for (char c : extension) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    if (lower == "png") return "image/png";
    if (lower == "jpg" || lower == "jpeg") return "image/jpeg";
    if (lower == "webp") return "image/webp";
    if (lower == "svg") return "image/svg+xml";
    return std::nullopt;
}

std::string decode(std::string_view text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        buffer = (buffer << 6 | static_cast<unsigned>(alphabet.find(c))) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>(buffer >> bits & 0xFF);
        }
    }
    return bytes;
}

void check_base64(std::string_view input) {
    const std::string encoded = quenzar::base64::encode(input);
    if (encoded.size() != (input.size() + 2) / 3 * 4) fail("encoded length", input);
    const std::size_t padding = (3 - input.size() % 3) % 3;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        const bool pad_place = i >= encoded.size() - padding;
        const bool in_alphabet =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (pad_place ? c != '=' : !in_alphabet) fail("character or padding", input);
    }
    if (decode(encoded) != input) fail("does not decode to the input", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto type = quenzar::image_media_type(input);
    const auto expected = expected_type(input);
    if (type.has_value() != expected.has_value() || (type && *type != *expected)) fail("media type", input);

    // Under a directory that does not exist, no file can be reached whatever the name says.
    const std::string path = "/nonexistent-quenzar-fuzz/" + std::string(input);
    const auto read = quenzar::read_local_image(path);
    if (read) fail("read a file that cannot exist", input);
    if (!quenzar::image_media_type(path)) {
        if (read.error() != quenzar::unsupported_image_text) fail("unsupported name not refused first", input);
    } else if (read.error().find(" (os error ") == std::string::npos) {
        fail("file failure without the system error text", input);
    }

    check_base64(input);
    return 0;
}
