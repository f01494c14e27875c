/*
 * Packs source files into one blob with a perfect hash over their keys. build_table refuses
 * duplicates, compresses in parallel, has find_perfect_hash assign the slots, then appends the
 * streams and fills the entries. Placement uses the same bucket_of and slot_of as the look-up, so
 * changing either hash step means rebuilding the tables.
 */
#include "assets/table_builder.hpp"

#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <set>
#include <stdexcept>
#include <thread>

namespace quenzar::assets {

// Refills view_entries_ on each call, which can invalidate the pointers in an earlier view.
// Although const, it writes that member, so calls on one object must not overlap between threads.
AssetTable BuiltTable::view() const {
    view_entries_.clear();
    view_entries_.reserve(entries.size());
    for (const PlacedEntry& e : entries) {
        view_entries_.push_back({e.key, e.offset, e.stored_size, e.original_size});
    }
    return AssetTable{view_entries_.data(), view_entries_.size(), seeds.data(), seeds.size(),
                      reinterpret_cast<const unsigned char*>(blob.data())};
}

int brotli_quality_for(std::size_t size) {
    // The limit is inclusive: 524288 bytes still get the best quality, 524289 get 5.
    return size <= 512 * 1024 ? BROTLI_MAX_QUALITY : 5;
}

namespace {

std::string compress(const std::string& bytes) {
    std::size_t capacity = BrotliEncoderMaxCompressedSize(bytes.size());
    // Brotli returns 0 when the bound would overflow size_t.
    if (capacity == 0) capacity = bytes.size() + 1024;
    std::string out(capacity, '\0');
    std::size_t out_size = capacity;
    const int quality = brotli_quality_for(bytes.size());
    if (!BrotliEncoderCompress(quality, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &out_size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        throw std::runtime_error("brotli compression failed");
    }
    out.resize(out_size);
    return out;
}

// Hash and displace: keys are grouped into buckets by a first hash; the largest buckets
// first, each gets the smallest seed that sends all its keys to free slots.
std::pair<std::vector<std::uint32_t>, std::vector<std::size_t>> find_perfect_hash(
    const std::vector<std::string>& keys) {
    const std::size_t n = keys.size();
    // About two keys share a bucket: 5 keys give 2 buckets. The minimum of 1 keeps the modulo
    // valid for a single key.
    const std::size_t bucket_count = std::max<std::size_t>(1, n / 2);
    std::vector<std::vector<std::size_t>> buckets(bucket_count);
    for (std::size_t i = 0; i < n; ++i) buckets[bucket_of(keys[i], bucket_count)].push_back(i);

    std::vector<std::size_t> order(bucket_count);
    std::iota(order.begin(), order.end(), 0);
    // Large buckets are the hardest to place, so they go while most slots are free. The stable
    // sort keeps equal buckets in index order, so the same key list gives the same layout.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    // An empty bucket keeps seed 1; an unknown key hashed there is still rejected by the look-up's
    // key comparison.
    std::vector<std::uint32_t> seeds(bucket_count, 1);
    std::vector<std::size_t> slot_of_key(n);
    std::vector<bool> taken(n, false);
    for (std::size_t b : order) {
        if (buckets[b].empty()) continue;
        for (std::uint32_t seed = 1;; ++seed) {
            // The counter wraps to 0 once every other 32-bit seed has been tried.
            if (seed == 0) throw std::runtime_error("no perfect hash found");
            std::vector<std::size_t> slots;
            bool fits = true;
            for (std::size_t k : buckets[b]) {
                std::size_t slot = slot_of(keys[k], seed, n);
                // `slots` holds this attempt's claims. `taken` changes only after the whole bucket
                // fits, so a failed seed leaves nothing to undo.
                if (taken[slot] || std::find(slots.begin(), slots.end(), slot) != slots.end()) {
                    fits = false;
                    break;
                }
                slots.push_back(slot);
            }
            if (!fits) continue;
            for (std::size_t i = 0; i < slots.size(); ++i) {
                taken[slots[i]] = true;
                slot_of_key[buckets[b][i]] = slots[i];
            }
            seeds[b] = seed;
            break;
        }
    }
    return {seeds, slot_of_key};
}

}  // namespace

BuiltTable build_table(std::vector<SourceFile> files, unsigned threads) {
    // Two equal keys share a slot under every seed, so duplicates must be caught before the seed
    // search, which could not place them.
    std::set<std::string> seen;
    for (const SourceFile& f : files) {
        if (!seen.insert(f.key).second) throw std::runtime_error("duplicate asset key " + f.key);
    }

    std::vector<std::string> compressed(files.size());
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        // The atomic counter hands each index to one thread, and each writes its own element, so
        // no lock is needed.
        for (std::size_t i = next++; i < files.size(); i = next++) compressed[i] = compress(files[i].bytes);
    };
    std::vector<std::thread> pool;
    // The calling thread works too: 4 threads start 3 more, and 0 counts as 1.
    for (unsigned t = 1; t < std::max(1u, threads); ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();

    std::vector<std::string> keys;
    keys.reserve(files.size());
    for (const SourceFile& f : files) keys.push_back(f.key);
    auto [seeds, slots] = find_perfect_hash(keys);

    BuiltTable table;
    table.seeds = std::move(seeds);
    table.entries.resize(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Entries go in slot order, while the blob keeps file order. The offset is read before the
        // append: streams of 300 and 120 bytes get offsets 0 and 300.
        PlacedEntry& e = table.entries[slots[i]];
        e.key = files[i].key;
        e.offset = table.blob.size();
        e.stored_size = compressed[i].size();
        e.original_size = files[i].bytes.size();
        table.blob += compressed[i];
    }
    return table;
}

}  // namespace quenzar::assets
