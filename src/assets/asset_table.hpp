#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenzar::assets {

// One page file: its key ("/index.html") and where its Brotli stream lies in the blob.
struct AssetEntry {
    std::string_view key;
    std::uint64_t offset;
    std::uint64_t stored_size;
    std::uint64_t original_size;
};

// A constant table with a perfect hash: every key has a precomputed slot, so a look-up costs
// one hash to find the bucket's seed, one hash for the slot and one key comparison.
struct AssetTable {
    const AssetEntry* entries;  // indexed by slot
    std::size_t entry_count;
    const std::uint32_t* seeds;  // one per bucket
    std::size_t seed_count;
    const unsigned char* blob;

    const AssetEntry* find(std::string_view key) const;

    // The file's bytes, decompressed anew on every call; nothing when the key is absent
    // (or its stored stream is damaged).
    std::optional<std::string> lookup(std::string_view key) const;
};

std::uint64_t asset_hash(std::string_view key, std::uint32_t seed);

inline std::size_t bucket_of(std::string_view key, std::size_t seed_count) {
    return static_cast<std::size_t>(asset_hash(key, 0) % seed_count);
}

inline std::size_t slot_of(std::string_view key, std::uint32_t seed, std::size_t entry_count) {
    return static_cast<std::size_t>(asset_hash(key, seed) % entry_count);
}

// The table compiled into the executable (generated at build time).
const AssetTable& embedded_assets();

}  // namespace quenzar::assets
