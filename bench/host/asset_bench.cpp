// Look-up and decompression of embedded page files, against the `brotli -d` command on the
// same compressed bytes in the same run.

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assets/asset_table.hpp"

using Clock = std::chrono::steady_clock;
using quenzar::assets::embedded_assets;

namespace {

// Takes its own copy, so sorting leaves the caller's samples in order. An even count yields the
// upper of the two middle values: 200 samples give v[100], the 101st smallest. The vector must not
// be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Reports microseconds per look-up. The clock stops before the result is checked and before it is
// destroyed at the end of the round, so neither cost enters the sample. A missing key aborts the
// run, since its timing would mean nothing.
double time_lookup(std::string_view key, int rounds) {
    std::vector<double> samples;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        auto bytes = embedded_assets().lookup(key);
        const auto end = Clock::now();
        if (!bytes) std::abort();
        samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    return median(samples);
}

// Each sample covers the shell that std::system starts, the start of brotli and the decompression
// itself, since all of them lie between the two clock reads. A non-zero exit status aborts, so a
// failed command never counts as a fast one.
double time_brotli_command(const std::filesystem::path& stream, int rounds) {
    const std::string command = "brotli -d -c '" + stream.string() + "' > /dev/null";
    std::vector<double> samples;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) std::abort();
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return median(samples);
}

}  // namespace

int main() {
    const auto& table = embedded_assets();
    const quenzar::assets::AssetEntry* largest = nullptr;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < table.entry_count; ++i) {
        const auto& e = table.entries[i];
        total += e.stored_size;
        // Picks the PNG with the largest decompressed size, not the largest stored one. The strict
        // comparison keeps the first of several equals, and the pointer stays null when the table
        // holds no PNG.
        if (e.key.ends_with(".png") && (largest == nullptr || e.original_size > largest->original_size)) largest = &e;
    }
    std::printf("asset table: %zu files, %llu bytes compressed\n", table.entry_count,
                static_cast<unsigned long long>(total));

    std::vector<std::string> keys{"/index.html", "/service-icons/services.json"};
    if (largest != nullptr) keys.emplace_back(largest->key);
    const auto dir = std::filesystem::temp_directory_path() / "quenzar-asset-bench";
    std::filesystem::create_directories(dir);
    std::printf("%-58s %12s %14s %14s %8s\n", "file", "bytes", "lookup (us)", "brotli -d (us)", "ratio");
    for (const std::string& key : keys) {
        const auto* entry = table.find(key);
        if (entry == nullptr) {
            std::printf("%-58s missing\n", key.c_str());
            continue;
        }
        const auto stream = dir / "stream.br";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before brotli opens it. Each key overwrites the same file.
        std::ofstream(stream, std::ios::binary)
            .write(reinterpret_cast<const char*>(table.blob + entry->offset),
                   static_cast<std::streamsize>(entry->stored_size));
        const double ours = time_lookup(key, 200);
        const double command = time_brotli_command(stream, 20);
        // A ratio below 1 means the look-up took less time than the command: 50 us against 2000 us
        // prints 0.025.
        std::printf("%-58s %12llu %14.1f %14.1f %8.3f\n", key.c_str(),
                    static_cast<unsigned long long>(entry->original_size), ours, command, ours / command);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
