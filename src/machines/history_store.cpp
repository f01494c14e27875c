/*
 * Keeps the check history of tiles by id: fine buckets for the last day, hourly buckets for older
 * checks, and a list of outages. record_results() picks usable entries from a JSON array and
 * passes them to record(), which updates the newest bucket and the outages, then lets thin() fold
 * aged buckets into hours and drop expired ones. availability() and describe() answer from the
 * same tiles, while serialise() and parse() turn them into the bytes that save() and load()
 * exchange with the disk. Bucket lists must stay in ascending order of start, since record() and
 * thin() work from their ends.
 */
#include "machines/history_store.hpp"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quenzar {

namespace {

// parse() answers an empty store for bytes that do not begin with this. If the layout changes,
// this must change too, or files in the former layout would be misread instead of refused.
constexpr std::string_view kMagic = "QZH1";

// A running mean rounded to a whole percent: 40 after 3 figures and a new 80 give (40 * 3 + 80) /
// 4 = 50. 255 means no figure yet, and clamping to 100 keeps a real one from reaching it. `value`
// must be finite, which record() checks before calling.
std::uint8_t average(std::uint8_t before, std::uint32_t count, double value) {
    const double clamped = std::clamp(value, 0.0, 100.0);
    if (before == 255 || count == 0) return static_cast<std::uint8_t>(std::lround(clamped));
    return static_cast<std::uint8_t>(std::lround((before * static_cast<double>(count) + clamped) / (count + 1)));
}

void merge(HistoryStore::Bucket& into, const HistoryStore::Bucket& from) {
    if (from.figures > 0) {
        const std::uint32_t total = into.figures + from.figures;
        // Weights the two means by their number of figures: 20 from 3 figures and 60 from 1 give
        // (60 + 60) / 4 = 30. A side holding 255 has no figure and gives way to the other.
        const auto weighted = [&](std::uint8_t a, std::uint8_t b) -> std::uint8_t {
            if (a == 255) return b;
            if (b == 255) return a;
            return static_cast<std::uint8_t>(
                std::lround((a * static_cast<double>(into.figures) + b * static_cast<double>(from.figures)) / total));
        };
        into.cpu = weighted(into.cpu, from.cpu);
        into.memory = weighted(into.memory, from.memory);
        // Set after both means, because `weighted` reads into.figures through its reference
        // capture.
        into.figures = total;
    }
    into.checks += from.checks;
    into.up += from.up;
    into.latency_sum_ms += from.latency_sum_ms;
    into.latency_max_ms = std::max(into.latency_max_ms, from.latency_max_ms);
}

// Copies the bytes in the machine's own order, so a file reads back correctly where that order is
// the same.
template <typename T>
void put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

// Too short an input returns false and leaves both arguments alone. Success drops the bytes read
// from the front, so calls chained with && walk through a record.
template <typename T>
bool take(std::string_view& in, T& value) {
    if (in.size() < sizeof(T)) return false;
    std::memcpy(&value, in.data(), sizeof(T));
    in.remove_prefix(sizeof(T));
    return true;
}

// On disk: start (u32 seconds), checks, up (u16), latency sum (u32), latency max (u16), cpu,
// memory (u8), figures (u16): 18 bytes.
void put_bucket(std::string& out, const HistoryStore::Bucket& bucket) {
    put<std::uint32_t>(out, static_cast<std::uint32_t>(bucket.start_s));
    // The cap matters because a plain cast to 16 bits would store 65536 as 0.
    put<std::uint16_t>(out, static_cast<std::uint16_t>(std::min<std::uint32_t>(bucket.checks, 65535)));
    put<std::uint16_t>(out, static_cast<std::uint16_t>(std::min<std::uint32_t>(bucket.up, 65535)));
    put<std::uint32_t>(out, bucket.latency_sum_ms);
    put<std::uint16_t>(out, bucket.latency_max_ms);
    put<std::uint8_t>(out, bucket.cpu);
    put<std::uint8_t>(out, bucket.memory);
    put<std::uint16_t>(out, static_cast<std::uint16_t>(std::min<std::uint32_t>(bucket.figures, 65535)));
}

// Must follow the order of put_bucket(). take() reads as many bytes as its target's type holds, so
// changing the type of a Bucket field passed to it directly changes the disk layout; the other
// values go through locals of the disk width. After a failure the bucket is partly filled, and
// parse() discards the store.
bool take_bucket(std::string_view& in, HistoryStore::Bucket& bucket) {
    std::uint32_t start = 0;
    std::uint16_t checks = 0, up = 0, figures = 0;
    bool ok = take(in, start) && take(in, checks) && take(in, up) && take(in, bucket.latency_sum_ms) &&
              take(in, bucket.latency_max_ms) && take(in, bucket.cpu) && take(in, bucket.memory) && take(in, figures);
    bucket.start_s = start;
    bucket.checks = checks;
    bucket.up = up;
    bucket.figures = figures;
    return ok;
}

// Readers depend on the positions in this array. The mean latency covers successful checks and is
// cut to whole milliseconds: a sum of 250 over 3 gives 83.
nlohmann::json bucket_json(const HistoryStore::Bucket& bucket) {
    const auto percent = [](std::uint8_t value) {
        return value == 255 ? nlohmann::json(nullptr) : nlohmann::json(value);
    };
    return nlohmann::json::array({bucket.start_s, bucket.checks, bucket.up,
                                  bucket.up > 0 ? bucket.latency_sum_ms / bucket.up : 0, bucket.latency_max_ms,
                                  percent(bucket.cpu), percent(bucket.memory)});
}

}  // namespace

void HistoryStore::record(const std::string& id, std::int64_t at_s, bool up, std::uint32_t latency_ms,
                          std::optional<double> cpu, std::optional<double> memory) {
    changed_ = true;
    Tile& tile = tiles_[id];
    const std::int64_t start = at_s - at_s % kRecentSpan;
    // A check dated before the newest bucket, as after the clock is set back, is counted in that
    // bucket, which keeps the list in order.
    if (tile.recent.empty() || tile.recent.back().start_s < start) tile.recent.push_back(Bucket{.start_s = start});
    Bucket& bucket = tile.recent.back();
    bucket.checks += 1;
    // Failed checks add no latency, so the sum matches `up`, the divisor used in bucket_json().
    if (up) {
        bucket.up += 1;
        bucket.latency_sum_ms += latency_ms;
        bucket.latency_max_ms =
            static_cast<std::uint16_t>(std::max<std::uint32_t>(bucket.latency_max_ms, std::min(latency_ms, 65535u)));
    }
    // Both figures are taken or neither, because they share one count. It goes up last, since
    // average() needs the count from before the new figure.
    if (cpu && memory && std::isfinite(*cpu) && std::isfinite(*memory)) {
        bucket.cpu = average(bucket.cpu, bucket.figures, *cpu);
        bucket.memory = average(bucket.memory, bucket.figures, *memory);
        bucket.figures += 1;
    }
    // An end of 0 marks an outage still going on. Checks down at 1000 and 1060, then up at 1120,
    // leave the single entry {1000, 1120}.
    const bool open = !tile.outages.empty() && tile.outages.back().end_s == 0;
    if (!up && !open) tile.outages.push_back(Outage{at_s, 0});
    if (up && open) tile.outages.back().end_s = at_s;
    thin(tile, at_s);
}

void HistoryStore::thin(Tile& tile, std::int64_t now_s) {
    // Older than a day: into hourly buckets.
    std::size_t aged = 0;
    // A bucket ages when its end, not its start, is a day back, so one lying across the limit
    // stays. The loop stops at the first younger bucket.
    while (aged < tile.recent.size() && tile.recent[aged].start_s + kRecentSpan <= now_s - kDay) {
        const Bucket& old = tile.recent[aged];
        // Rounding down to the hour brings the fine buckets of one hour together in a single
        // hourly bucket.
        const std::int64_t hour = old.start_s - old.start_s % kHourlySpan;
        if (tile.hourly.empty() || tile.hourly.back().start_s < hour) tile.hourly.push_back(Bucket{.start_s = hour});
        merge(tile.hourly.back(), old);
        ++aged;
    }
    // Erased after the loop, because `old` refers into this vector and `aged` counts from its
    // front.
    tile.recent.erase(tile.recent.begin(), tile.recent.begin() + static_cast<std::ptrdiff_t>(aged));
    auto kept = std::find_if(tile.hourly.begin(), tile.hourly.end(),
                             [&](const Bucket& bucket) { return bucket.start_s + kHourlySpan > now_s - kKept; });
    tile.hourly.erase(tile.hourly.begin(), kept);
    // An outage still open is kept here however long ago it began.
    std::erase_if(tile.outages,
                  [&](const Outage& outage) { return outage.end_s != 0 && outage.end_s < now_s - kKept; });
    // Beyond the limit the oldest entries go first, as record() appends new ones at the back.
    if (tile.outages.size() > kMaxOutages) {
        tile.outages.erase(tile.outages.begin(),
                           tile.outages.begin() + static_cast<std::ptrdiff_t>(tile.outages.size() - kMaxOutages));
    }
}

// Returns true when at least one entry was recorded.
bool HistoryStore::record_results(const nlohmann::json& results) {
    if (!results.is_array()) return false;
    bool any = false;
    for (const auto& result : results) {
        if (!result.is_object()) continue;
        const std::string status = result.value("status", "");
        // "slow" counts as up further down. An entry with another status is skipped, so it neither
        // lowers the availability nor ends an outage.
        if (status != "up" && status != "slow" && status != "down") continue;
        const auto id = result.find("id");
        const auto checked = result.find("checked");
        if (id == result.end() || !id->is_string() || checked == result.end() || !checked->is_number()) continue;
        const auto number = [&](const char* key) -> std::optional<double> {
            auto found = result.find(key);
            return found != result.end() && found->is_number() ? std::optional<double>(found->get<double>())
                                                               : std::nullopt;
        };
        const double ms = number("ms").value_or(0);
        // `checked` is divided by 1000 to get seconds: 1700000000123 becomes 1700000000. The
        // latency is clamped before the cast, because converting a negative or too large double to
        // an unsigned integer is undefined.
        record(id->get<std::string>(), checked->get<std::int64_t>() / 1000, status != "down",
               static_cast<std::uint32_t>(std::clamp(ms, 0.0, 65535.0)), number("cpu"), number("memory"));
        any = true;
    }
    return any;
}

// Writes into the entries in place, with null where availability() has no answer. Run after
// record_results() on the same array, it counts those results too.
void HistoryStore::add_availability(nlohmann::json& results, std::int64_t now_s) const {
    if (!results.is_array()) return;
    for (auto& result : results) {
        if (!result.is_object() || !result.contains("id") || !result["id"].is_string()) continue;
        const auto share = availability(result["id"].get<std::string>(), now_s);
        result["availability"] = share ? nlohmann::json(*share) : nlohmann::json(nullptr);
    }
}

void HistoryStore::forget(const std::string& id) {
    if (tiles_.erase(id) > 0) changed_ = true;
}

// A tile whose id is not listed loses its whole history, so an empty list empties the store.
void HistoryStore::keep_only(const std::vector<std::string>& ids) {
    std::erase_if(tiles_,
                  [&](const auto& entry) { return std::find(ids.begin(), ids.end(), entry.first) == ids.end(); });
}

std::optional<double> HistoryStore::availability(const std::string& id, std::int64_t now_s) const {
    auto found = tiles_.find(id);
    if (found == tiles_.end()) return std::nullopt;
    std::uint64_t checks = 0, up = 0;
    for (const Bucket& bucket : found->second.recent) {
        // record() thins a tile when a result arrives for it, so a tile without new results can
        // still hold buckets that are too old at `now_s`.
        if (bucket.start_s + kRecentSpan <= now_s - kDay) continue;
        checks += bucket.checks;
        up += bucket.up;
    }
    // No checks in the last day means unknown, not 0, and would otherwise divide by zero.
    if (checks == 0) return std::nullopt;
    return static_cast<double>(up) / static_cast<double>(checks);
}

// Answers null for an unknown id. An outage still open gets null as its end instead of the stored
// 0.
nlohmann::json HistoryStore::describe(const std::string& id, std::int64_t now_s) const {
    auto found = tiles_.find(id);
    if (found == tiles_.end()) return nullptr;
    nlohmann::json recent = nlohmann::json::array(), hourly = nlohmann::json::array(),
                   outages = nlohmann::json::array();
    for (const Bucket& bucket : found->second.recent) recent.push_back(bucket_json(bucket));
    for (const Bucket& bucket : found->second.hourly) hourly.push_back(bucket_json(bucket));
    for (const Outage& outage : found->second.outages) {
        outages.push_back(nlohmann::json::array(
            {outage.start_s, outage.end_s == 0 ? nlohmann::json(nullptr) : nlohmann::json(outage.end_s)}));
    }
    const auto share = availability(id, now_s);
    return {{"availability", share ? nlohmann::json(*share) : nlohmann::json(nullptr)},
            {"recent", std::move(recent)},
            {"hourly", std::move(hourly)},
            {"outages", std::move(outages)}};
}

std::string HistoryStore::serialise() const {
    std::string out(kMagic);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(tiles_.size()));
    for (const auto& [id, tile] : tiles_) {
        put<std::uint16_t>(out, static_cast<std::uint16_t>(std::min<std::size_t>(id.size(), 65535)));
        out.append(id, 0, std::min<std::size_t>(id.size(), 65535));
        // parse() reads the two lists in this same order, and nothing in the bytes tells them
        // apart.
        for (const auto* buckets : {&tile.recent, &tile.hourly}) {
            put<std::uint32_t>(out, static_cast<std::uint32_t>(buckets->size()));
            for (const Bucket& bucket : *buckets) put_bucket(out, bucket);
        }
        put<std::uint32_t>(out, static_cast<std::uint32_t>(tile.outages.size()));
        for (const Outage& outage : tile.outages) {
            put<std::uint32_t>(out, static_cast<std::uint32_t>(outage.start_s));
            put<std::uint32_t>(out, static_cast<std::uint32_t>(outage.end_s));
        }
    }
    return out;
}

// Damage inside a tile gives an empty store, not the tiles read so far. Bytes after the last tile
// are ignored.
HistoryStore HistoryStore::parse(std::string_view in) {
    HistoryStore store;
    if (!in.starts_with(kMagic)) return store;
    in.remove_prefix(kMagic.size());
    std::uint32_t count = 0;
    if (!take(in, count)) return store;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint16_t length = 0;
        if (!take(in, length) || in.size() < length) return HistoryStore{};
        std::string id(in.substr(0, length));
        in.remove_prefix(length);
        Tile tile;
        for (auto* buckets : {&tile.recent, &tile.hourly}) {
            std::uint32_t size = 0;
            // A count beyond what the rest can hold is a damaged file.
            if (!take(in, size) || size > in.size() / 18) return HistoryStore{};
            // Checked before resize(), so a damaged count cannot ask for gigabytes. The 18 is the
            // size put_bucket() writes and must change with it.
            buckets->resize(size);
            for (Bucket& bucket : *buckets) {
                if (!take_bucket(in, bucket)) return HistoryStore{};
            }
        }
        std::uint32_t outages = 0;
        // An outage takes 8 bytes, two 32-bit times.
        if (!take(in, outages) || outages > in.size() / 8) return HistoryStore{};
        tile.outages.resize(outages);
        for (Outage& outage : tile.outages) {
            std::uint32_t start = 0, end = 0;
            if (!take(in, start) || !take(in, end)) return HistoryStore{};
            outage = Outage{start, end};
        }
        // If an id occurs twice, emplace() keeps the first tile.
        store.tiles_.emplace(std::move(id), std::move(tile));
    }
    return store;
}

Status HistoryStore::save(const std::filesystem::path& file) const {
    std::error_code error;
    // The error is not looked at: if the folder is still missing, the write below fails and its
    // message is returned.
    std::filesystem::create_directories(file.parent_path(), error);
    const std::string bytes = serialise();
    GError* failure = nullptr;
    // GLib writes a temporary file and renames it over the old one, so a failed write leaves the
    // earlier history in place.
    if (!g_file_set_contents(file.c_str(), bytes.data(), static_cast<gssize>(bytes.size()), &failure)) {
        std::string message = failure->message;
        g_error_free(failure);
        return Status::fail(std::move(message));
    }
    return ok_status();
}

// A file that cannot be read gives an empty store, just as a damaged one does.
HistoryStore HistoryStore::load(const std::filesystem::path& file) {
    gchar* contents = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(file.c_str(), &contents, &size, nullptr)) return HistoryStore{};
    HistoryStore store = parse(std::string_view(contents, size));
    // parse() has copied what it keeps, so the store holds no view into this buffer.
    g_free(contents);
    return store;
}

}  // namespace quenzar
