#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assets/asset_table.hpp"

namespace quenzar::assets {

struct SourceFile {
    std::string key;    // "/index.html"
    std::string bytes;  // the file's content
};

struct PlacedEntry {
    std::string key;
    std::uint64_t offset = 0;
    std::uint64_t stored_size = 0;
    std::uint64_t original_size = 0;
};

// A table laid out at build time: entries in slot order, the bucket seeds and the
// concatenated Brotli streams.
struct BuiltTable {
    std::vector<PlacedEntry> entries;
    std::vector<std::uint32_t> seeds;
    std::string blob;

    // A look-up view over this object; valid while it lives and is not modified.
    AssetTable view() const;

private:
    mutable std::vector<AssetEntry> view_entries_;
};

// The Brotli quality for a file: the best for small text, a fast one for large pictures,
// which do not compress anyway and would dominate the build time.
int brotli_quality_for(std::size_t size);

// Compresses every file (on `threads` threads) and finds a perfect hash for the keys.
// Throws std::runtime_error on duplicate keys or a compression failure.
BuiltTable build_table(std::vector<SourceFile> files, unsigned threads = 1);

}  // namespace quenzar::assets
