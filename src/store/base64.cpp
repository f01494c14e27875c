/*
 * Turns bytes into padded base64 text through a table, built at compile time, that maps 12 input
 * bits to two characters. The pointer form of encode does the work in three stages, six bytes at a
 * time, then three, then a padded tail; the string form sizes the buffer and calls it.
 */
#include "store/base64.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace quenzar::base64 {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12-bit group: halves the table look-ups of the plain method.
struct PairTable {
    std::array<char, 4096 * 2> pairs{};
    constexpr PairTable() {
        for (std::size_t i = 0; i < 4096; ++i) {
            pairs[2 * i] = alphabet[i >> 6];
            pairs[2 * i + 1] = alphabet[i & 63];
        }
    }
};

constexpr PairTable table;

// `index` must be below 4096, hence the 0xFFF masks in the callers.
inline void put_pair(char* out, std::uint32_t index) {
    std::memcpy(out, &table.pairs[2 * index], 2);
}

}  // namespace

void encode(const unsigned char* in, std::size_t size, char* out) {
    std::size_t i = 0;
    // Six input bytes become eight characters; an eight-byte load needs two bytes of slack.
    while (size - i >= 8) {
        std::uint64_t word;
        std::memcpy(&word, in + i, sizeof word);
        // A little-endian load leaves in[0] in the lowest byte; swapped to the top, the shifts
        // take bits in input order. The low 16 bits are dropped and read again next round.
        word = __builtin_bswap64(word);
        put_pair(out, static_cast<std::uint32_t>(word >> 52) & 0xFFF);
        put_pair(out + 2, static_cast<std::uint32_t>(word >> 40) & 0xFFF);
        put_pair(out + 4, static_cast<std::uint32_t>(word >> 28) & 0xFFF);
        put_pair(out + 6, static_cast<std::uint32_t>(word >> 16) & 0xFFF);
        i += 6;
        out += 8;
    }
    // At most seven bytes remain here, so this runs twice at most.
    while (size - i >= 3) {
        const std::uint32_t group =
            static_cast<std::uint32_t>(in[i]) << 16 | static_cast<std::uint32_t>(in[i + 1]) << 8 | in[i + 2];
        put_pair(out, group >> 12);
        put_pair(out + 2, group & 0xFFF);
        i += 3;
        out += 4;
    }
    const std::size_t rest = size - i;
    if (rest == 1) {
        // The byte 0x4D gives index 0x4D0, hence "TQ==".
        const std::uint32_t group = static_cast<std::uint32_t>(in[i]) << 16;
        put_pair(out, group >> 12);
        out[2] = '=';
        out[3] = '=';
    } else if (rest == 2) {
        const std::uint32_t group = static_cast<std::uint32_t>(in[i]) << 16 | static_cast<std::uint32_t>(in[i + 1])
                                                                                  << 8;
        put_pair(out, group >> 12);
        out[2] = alphabet[(group >> 6) & 63];
        out[3] = '=';
    }
}

std::string encode(std::string_view bytes) {
    // Sized exactly beforehand, because the pointer form checks no bounds.
    std::string out(encoded_length(bytes.size()), '\0');
    encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data());
    return out;
}

}  // namespace quenzar::base64
