#pragma once

#include <cstdint>
#include <cstring>

#include "common/utf8.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quenzar::text_scan {

// True for the bytes a JSON string can carry as they are: printable ASCII other than the quote
// and the backslash. Everything else needs an escape, is refused, or starts a UTF-8 sequence.
constexpr bool is_plain(unsigned char c) {
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// The first byte in [p, end) that is not plain. Dashboards are mostly long Base64 data URLs,
// so this loop decides how fast they are read and written.
inline const char* skip_plain(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // A signed comparison catches control characters and every byte from 0x80 at once.
        const __m128i special = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)), _mm_cmplt_epi8(bytes, space));
        const int mask = _mm_movemask_epi8(special);
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#else
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        const std::uint64_t quote = word ^ (ones * '"');
        const std::uint64_t backslash = word ^ (ones * '\\');
        // Classic zero-byte and less-than tests; they can only err after a true hit, and the
        // byte loop below finds that hit exactly.
        const std::uint64_t hits =
            ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((word - ones * 0x20) & ~word) | word;
        if ((hits & highs) != 0) break;
        p += 8;
    }
#endif
    while (p != end && is_plain(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// Length of the well-formed UTF-8 sequence starting at p (whose first byte is >= 0x80), or 0 when
// it is malformed: overlong forms, surrogates and code points above U+10FFFF are all refused.
inline int utf8_sequence_length(const char* p, const char* end) {
    std::size_t invalid_length = 0;
    return static_cast<int>(utf8_sequence(p, end, invalid_length));
}

}  // namespace quenzar::text_scan
