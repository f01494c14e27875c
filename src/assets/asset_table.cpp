/*
 * Finds a key's entry in two hash steps and unpacks its Brotli stream from the blob into a fresh
 * string. Seed 0 picks the bucket and that bucket's stored seed picks the slot, so a table works
 * only with the asset_hash it was built with.
 */
#include "assets/asset_table.hpp"

#include <brotli/decode.h>

namespace quenzar::assets {

std::uint64_t asset_hash(std::string_view key, std::uint32_t seed) {
    // FNV-1a over the key from a seed-dependent start, then a 64-bit finaliser so that
    // nearby seeds give unrelated slots.
    std::uint64_t h = 0xcbf29ce484222325ULL ^ (static_cast<std::uint64_t>(seed) * 0x9e3779b97f4a7c15ULL);
    for (unsigned char c : key) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

const AssetEntry* AssetTable::find(std::string_view key) const {
    // Both counts are divisors in bucket_of and slot_of, so an empty table must leave here.
    if (entry_count == 0 || seed_count == 0) return nullptr;
    const std::uint32_t seed = seeds[bucket_of(key, seed_count)];
    const AssetEntry& entry = entries[slot_of(key, seed, entry_count)];
    // An unknown key also lands on some slot; this comparison tells it from a hit.
    return entry.key == key ? &entry : nullptr;
}

std::optional<std::string> AssetTable::lookup(std::string_view key) const {
    const AssetEntry* entry = find(key);
    if (entry == nullptr) return std::nullopt;
    std::string bytes(entry->original_size, '\0');
    std::size_t decoded_size = bytes.size();
    auto* output = reinterpret_cast<std::uint8_t*>(bytes.data());
    if (BrotliDecoderDecompress(entry->stored_size, blob + entry->offset, &decoded_size, output) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        decoded_size != entry->original_size) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace quenzar::assets
