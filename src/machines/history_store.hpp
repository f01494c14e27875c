#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace quenzar {

// The outcome of every check and machine read, per tile, thinned as it ages: five-minute buckets
// for the last 24 hours, hourly buckets for 30 days, and the outages (start and end) of those 30
// days. A tile takes at most some 17 KB, so 200 tiles stay well under 5 MB.
class HistoryStore {
public:
    struct Bucket {
        std::int64_t start_s = 0;
        std::uint32_t checks = 0;
        std::uint32_t up = 0;
        std::uint32_t latency_sum_ms = 0;  // of the answers
        std::uint16_t latency_max_ms = 0;
        std::uint8_t cpu = 255;     // average percent, 255 unknown
        std::uint8_t memory = 255;  // average percent, 255 unknown
        std::uint32_t figures = 0;  // reads that brought CPU and memory (for the averages)
    };
    struct Outage {
        std::int64_t start_s = 0;
        std::int64_t end_s = 0;  // 0 while it lasts
    };
    struct Tile {
        std::vector<Bucket> recent;  // five-minute buckets, oldest first
        std::vector<Bucket> hourly;  // hourly buckets, oldest first
        std::vector<Outage> outages;
    };

    static constexpr std::int64_t kRecentSpan = 300;
    static constexpr std::int64_t kHourlySpan = 3600;
    static constexpr std::int64_t kDay = 86400;
    static constexpr std::int64_t kKept = 30 * kDay;
    static constexpr std::size_t kMaxOutages = 200;

    // One check or read of tile `id` at `at_s` (seconds since the epoch).
    void record(const std::string& id, std::int64_t at_s, bool up, std::uint32_t latency_ms,
                std::optional<double> cpu = std::nullopt, std::optional<double> memory = std::nullopt);
    // The results the page is sent ({ id, status, ms, checked, cpu?, memory? }): "up" and "slow"
    // count as answered, "down" as not; anything else is not a check. Returns whether any counted.
    bool record_results(const nlohmann::json& results);
    // Adds to each result its tile's `availability` over the last 24 hours (0–1, or null).
    void add_availability(nlohmann::json& results, std::int64_t now_s) const;
    void forget(const std::string& id);
    // Drops tiles not in `ids` (deleted while the program was not running).
    void keep_only(const std::vector<std::string>& ids);

    // The share of checks answered over the last 24 hours, 0–1; none without checks.
    std::optional<double> availability(const std::string& id, std::int64_t now_s) const;
    // { availability, recent: [[start, checks, up, latencyAvg, latencyMax, cpu, memory]...],
    //   hourly: [...], outages: [[start, end]...] } for the page; null for an unknown tile.
    nlohmann::json describe(const std::string& id, std::int64_t now_s) const;

    const std::map<std::string, Tile>& tiles() const { return tiles_; }
    // Whether anything changed since the last call (the store is then worth saving).
    bool take_changed() { return std::exchange(changed_, false); }

    // The store as bytes, and back; a file that cannot be read is an empty store.
    std::string serialise() const;
    static HistoryStore parse(std::string_view bytes);
    Status save(const std::filesystem::path& file) const;
    static HistoryStore load(const std::filesystem::path& file);

private:
    void thin(Tile& tile, std::int64_t now_s);
    std::map<std::string, Tile> tiles_;
    bool changed_ = false;
};

}  // namespace quenzar
