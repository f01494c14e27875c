#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenzar::base64 {

// Characters of the standard (RFC 4648) padded encoding of `size` bytes: 4 per 3, rounded up.
constexpr std::size_t encoded_length(std::size_t size) {
    return (size + 2) / 3 * 4;
}

// Writes exactly encoded_length(size) characters to `out`: the "+" and "/" alphabet, "=" padding,
// no line breaks.
void encode(const unsigned char* in, std::size_t size, char* out);

std::string encode(std::string_view bytes);

}  // namespace quenzar::base64
