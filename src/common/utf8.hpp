#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenzar {

// Length of the well-formed UTF-8 sequence starting at p (p < end), or 0 when it is malformed
// (overlong forms, surrogates and code points above U+10FFFF included); then `invalid_length`
// is the length of its maximal invalid prefix, at least 1.
inline std::size_t utf8_sequence(const char* p, const char* end, std::size_t& invalid_length) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(p[k]); };
    const unsigned char lead = byte(0);
    invalid_length = 1;
    if (lead < 0x80) return 1;
    std::size_t need;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    const auto available = static_cast<std::size_t>(end - p);
    for (std::size_t k = 1; k <= need; ++k) {
        if (k >= available) {
            invalid_length = k;
            return 0;
        }
        const unsigned char c = byte(k);
        if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) {
            invalid_length = k;
            return 0;
        }
    }
    return need + 1;
}

// The bytes as UTF-8 text, each maximal invalid sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace quenzar
