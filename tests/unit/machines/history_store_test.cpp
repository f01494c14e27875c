/*
 * Feeds hand-made checks into a HistoryStore and looks at what it keeps: short buckets and hourly
 * ones, outages, and the share of checks that were up. Data enters through record, or through
 * record_results for the JSON sent to the page, and comes out through describe, availability and
 * add_availability. Serialise and parse must be inverse for good bytes, and damaged bytes must
 * give an empty store. Recording takes seconds, while the page's JSON carries milliseconds.
 */
#include "machines/history_store.hpp"

#include <gtest/gtest.h>

namespace quenzar {
namespace {

// Rounded down to a whole hour, 1,765,998,000, so that the first read opens both an hour and a
// five-minute bucket and the expected bucket starts are plain offsets.
constexpr std::int64_t kStart = 1'766'000'000 - 1'766'000'000 % 3600;

TEST(HistoryStore, TwoHundredTilesOverThirtyDaysStayUnderFiveMegabytes) {
    HistoryStore store;
    // Every 5 s would be 500,000 reads a tile; every 60 s fills every bucket just the same.
    for (int tile = 0; tile < 200; ++tile) {
        const std::string id = "tile-" + std::to_string(tile);
        for (std::int64_t at = kStart; at < kStart + 31 * HistoryStore::kDay; at += 60) {
            // One read in 97 is down, which makes about 460 separate outages out of 44,640 reads
            // per tile, so the outage list is put under load too.
            const bool up = (at / 60) % 97 != 0;
            store.record(id, at, up, 35, 40.0, 60.0);
        }
    }
    const std::string bytes = store.serialise();
    EXPECT_LE(bytes.size(), 5u * 1024 * 1024) << bytes.size();
    const auto& tile = store.tiles().at("tile-7");
    // Thinned: a day of five-minute buckets, 30 days of hours before it.
    EXPECT_LE(tile.recent.size(), 289u);
    // A full day is 24 * 12 = 288 buckets; one more or less is allowed for where the cut falls.
    EXPECT_GE(tile.recent.size(), 287u);
    EXPECT_LE(tile.hourly.size(), 30u * 24 + 1);
    EXPECT_GE(tile.hourly.size(), 29u * 24);
    EXPECT_GE(tile.hourly.front().start_s, kStart + HistoryStore::kDay - HistoryStore::kHourlySpan);
    EXPECT_LE(tile.outages.size(), HistoryStore::kMaxOutages);
    // Each hour holds its 60 reads.
    EXPECT_EQ(tile.hourly[5].checks, 60u);

    const HistoryStore again = HistoryStore::parse(bytes);
    EXPECT_EQ(again.tiles().size(), 200u);
    // Comparing bytes rather than fields also requires a stable order and no loss in a round trip.
    EXPECT_EQ(again.serialise(), bytes);
}

TEST(HistoryStore, AvailabilityAndOutages) {
    HistoryStore store;
    // An hour of reads every 10 s; down from minute 20 to minute 26.
    for (std::int64_t at = kStart; at < kStart + 3600; at += 10) {
        // The reads at 1200 to 1550 are down, 36 of 360, so the share is 0.9.
        const bool up = at < kStart + 1200 || at >= kStart + 1560;
        store.record("nas", at, up, up ? 20 : 0, up ? std::optional<double>(50) : std::nullopt,
                     up ? std::optional<double>(70) : std::nullopt);
    }
    const auto share = store.availability("nas", kStart + 3600);
    ASSERT_TRUE(share);
    EXPECT_NEAR(*share, 1.0 - 36.0 / 360.0, 1e-9);
    const nlohmann::json described = store.describe("nas", kStart + 3600);
    ASSERT_EQ(described["outages"].size(), 1u);
    // An outage ends at the first read that is up again, 1560, not at the last failed one, 1550.
    EXPECT_EQ(described["outages"][0], nlohmann::json::array({kStart + 1200, kStart + 1560}));
    EXPECT_EQ(described["recent"].size(), 12u);
    // [start, checks, up, latency average, latency max, cpu, memory]
    EXPECT_EQ(described["recent"][0], nlohmann::json::array({kStart, 30, 30, 20, 20, 50, 70}));
    // Bucket 4 covers seconds 1200 to 1499, wholly inside the outage, so none of its 30 checks is
    // up.
    EXPECT_EQ(described["recent"][4][2], 0);
    EXPECT_TRUE(store.describe("pi", kStart).is_null());
    EXPECT_FALSE(store.availability("pi", kStart));

    // Still down: an outage without an end.
    store.record("nas", kStart + 4000, false, 0);
    EXPECT_TRUE(store.describe("nas", kStart + 4000)["outages"][1][1].is_null());

    // A day later, the last 24 hours hold no checks.
    EXPECT_FALSE(store.availability("nas", kStart + 3 * HistoryStore::kDay));

    store.forget("nas");
    EXPECT_TRUE(store.tiles().empty());
}

TEST(HistoryStore, FromTheResultsThePageIsSent) {
    HistoryStore store;
    const auto at = [](std::int64_t s) { return (kStart + s) * 1000; };
    // "slow" counts as up. "off" is not a check and an entry without "checked" has no time to be
    // filed under, so both are passed over without spoiling the rest.
    EXPECT_TRUE(store.record_results(nlohmann::json::parse(R"([{"id":"nas","status":"up","ms":12,"checked":)" +
                                                           std::to_string(at(0)) + R"(,"cpu":10,"memory":20},
            {"id":"web","status":"slow","ms":1500,"checked":)" +
                                                           std::to_string(at(1)) + R"(},
            {"id":"web","status":"down","ms":5000,"checked":)" +
                                                           std::to_string(at(2)) + R"(},
            {"id":"pub","status":"off","ms":0,"checked":)" +
                                                           std::to_string(at(3)) + R"(},
            {"id":"bad","status":"up"}])")));
    EXPECT_EQ(store.tiles().size(), 2u);
    EXPECT_EQ(store.describe("nas", kStart)["recent"][0], nlohmann::json::array({kStart, 1, 1, 12, 12, 10, 20}));
    // Two checks, one up; the failed check's 5000 ms stays out of both the average and the
    // maximum.
    EXPECT_EQ(store.describe("web", kStart)["recent"][0],
              nlohmann::json::array({kStart, 2, 1, 1500, 1500, nullptr, nullptr}));
    EXPECT_EQ(store.describe("web", kStart)["outages"][0][0], kStart + 2);
    // The return value tells whether anything was recorded, and a lone "off" records nothing.
    EXPECT_FALSE(store.record_results(nlohmann::json::parse(R"([{"id":"pub","status":"off","checked":1}])")));

    nlohmann::json sent = nlohmann::json::parse(R"([{"id":"web"},{"id":"pub"}])");
    // Writes into the array it is given; a tile without history gets an explicit null.
    store.add_availability(sent, kStart + 10);
    EXPECT_DOUBLE_EQ(sent[0]["availability"].get<double>(), 0.5);
    EXPECT_TRUE(sent[1]["availability"].is_null());
}

TEST(HistoryStore, ADamagedFileIsAnEmptyStore) {
    HistoryStore store;
    store.record("a", kStart, true, 5);
    std::string bytes = store.serialise();
    // In turn: other leading bytes, a tail cut by three bytes, a start with only four bytes behind
    // it, and nothing at all.
    for (const std::string& damaged : {std::string("QZH0") + bytes.substr(4), bytes.substr(0, bytes.size() - 3),
                                       std::string("QZH1\xff\xff\xff\x7f", 8), std::string()}) {
        EXPECT_TRUE(HistoryStore::parse(damaged).tiles().empty());
    }
}

}  // namespace
}  // namespace quenzar
