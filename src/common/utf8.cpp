/*
 * Copies well-formed sequences whole and puts one replacement for each malformed stretch.
 */
#include "common/utf8.hpp"

namespace quenzar {

std::string to_utf8_lossy(std::string_view bytes) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        std::size_t invalid_length = 0;
        if (const std::size_t n = utf8_sequence(p, end, invalid_length)) {
            out.append(p, n);
            p += n;
        } else {
            out.append(kReplacement);
            // At least 1, so the loop advances: E2 82 41 gives one U+FFFD for two bytes, then A.
            p += invalid_length;
        }
    }
    return out;
}

}  // namespace quenzar
