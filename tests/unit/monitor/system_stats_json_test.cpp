/*
 * Checks the text to_json writes for a SystemStats: key order, what becomes of absent parts, the
 * form of floats, string escaping and the unsigned range. Samples start from full_sample or from a
 * default SystemStats and are then changed field by field. Some tests compare raw text, because
 * parsing would hide spacing and number form. Where key order matters the text is parsed with
 * ordered_json, since plain nlohmann::json sorts its keys. The tests share no state and can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "monitor/system_stats.hpp"

namespace quenzar {
namespace {

// Cores, frequency, temperatures, fans and battery stay at their defaults, so they come out as []
// or null in the exact text below. Setting one here changes that test's expected string.
SystemStats full_sample() {
    SystemStats stats;
    stats.cpu_usage = 12.5f;
    stats.cpu_name = "AMD Ryzen 7 5800X 8-Core Processor";
    stats.memory_used = 12884901888u;
    stats.memory_total = 33554432000u;
    stats.swap_used = 268435456u;
    stats.swap_total = 8589930496u;
    stats.disk_used = 400000000000u;
    stats.disk_total = 1000000000000u;
    stats.gpu = GpuStats{"AMD Navi 21", 37.0f, 1073741824u, 17163091968u};
    // Positional: interface, ip, mac, the two per-second rates, then the two totals. The members
    // behind kind, ssid and signal are not given; the expected text has them as "ethernet", null
    // and null.
    stats.network = NetworkStats{"enp5s0", "192.0.2.10/24", "0c:9d:92:1a:2b:3c", 1500, 200, 987654321, 123456789};
    stats.operating_system = "Linux (Debian GNU/Linux 12)";
    return stats;
}

TEST(SystemStatsJson, WritesEveryKeyInOrderCompactly) {
    // The line with the operating system uses the delimiter R"j( because its text holds )" after
    // "12", which would end a plain R"( literal early.
    EXPECT_EQ(
        to_json(full_sample()),
        R"({"cpuUsage":12.5,"cpuName":"AMD Ryzen 7 5800X 8-Core Processor","memoryUsed":12884901888,)"
        R"("memoryTotal":33554432000,"swapUsed":268435456,"swapTotal":8589930496,"diskUsed":400000000000,)"
        R"("diskTotal":1000000000000,"gpu":{"name":"AMD Navi 21","usage":37,"usedMemory":1073741824,)"
        R"("totalMemory":17163091968},"network":{"interface":"enp5s0","ip":"192.0.2.10/24",)"
        R"("mac":"0c:9d:92:1a:2b:3c","receivedPerSecond":1500,"transmittedPerSecond":200,)"
        R"j("totalReceived":987654321,"totalTransmitted":123456789,"kind":"ethernet","ssid":null,"signal":null},"operatingSystem":"Linux (Debian GNU/Linux 12)",)j"
        R"("cpuCores":[],"cpuFrequency":null,"temperatures":[],"fans":[],"battery":null})");
}

// In a default sample numbers are written as 0, single optional parts as null and lists as [], so
// a reader finds the same keys whatever the machine offers.
TEST(SystemStatsJson, AbsentPartsAreNullAndKeepTheirPlace) {
    SystemStats stats;
    stats.cpu_name = "CPU";
    stats.operating_system = "linux";
    EXPECT_EQ(to_json(stats),
              R"({"cpuUsage":0,"cpuName":"CPU","memoryUsed":0,"memoryTotal":0,"swapUsed":0,"swapTotal":0,)"
              R"("diskUsed":0,"diskTotal":0,"gpu":null,"network":null,"operatingSystem":"linux","cpuCores":[],)"
              R"("cpuFrequency":null,"temperatures":[],"fans":[],"battery":null})");

    // A GPU that is known by name but gives no readings stays an object with null members; only a
    // missing GPU is null as a whole.
    stats.gpu = GpuStats{"GPU", std::nullopt, std::nullopt, std::nullopt};
    // ordered_json dumps keys as they were read, so this comparison also fixes the order inside
    // "gpu".
    const auto parsed = nlohmann::ordered_json::parse(to_json(stats));
    EXPECT_EQ(parsed["gpu"].dump(), R"({"name":"GPU","usage":null,"usedMemory":null,"totalMemory":null})");
}

TEST(SystemStatsJson, KeyOrderIsTheSameForEverySample) {
    SystemStats bare;
    const auto keys = [](const SystemStats& stats) {
        std::vector<std::string> names;
        const auto parsed = nlohmann::ordered_json::parse(to_json(stats));
        for (const auto& item : parsed.items()) names.push_back(item.key());
        return names;
    };
    // Both the bare and the full sample must give exactly this list, so a key that is dropped when
    // its value is missing fails here.
    const std::vector<std::string> expected = {
        "cpuUsage",     "cpuName",      "memoryUsed", "memoryTotal", "swapUsed",        "swapTotal",
        "diskUsed",     "diskTotal",    "gpu",        "network",     "operatingSystem", "cpuCores",
        "cpuFrequency", "temperatures", "fans",       "battery"};
    EXPECT_EQ(keys(bare), expected);
    EXPECT_EQ(keys(full_sample()), expected);
}

// A reading and the exact characters expected for it in the JSON, "null" for values JSON has no
// number for.
struct FloatCase {
    float value;
    const char* text;
};

// Found by googletest through argument-dependent lookup, so a failing case is named by its text
// instead of its raw bytes.
void PrintTo(const FloatCase& c, std::ostream* out) {
    *out << c.text;
}

class SystemStatsFloats : public ::testing::TestWithParam<FloatCase> {};

TEST_P(SystemStatsFloats, UseTheShortestRoundTripFormOrNull) {
    SystemStats stats = full_sample();
    stats.cpu_usage = GetParam().value;
    // Relies on full_sample having set the GPU. The same value goes through a top-level and a
    // nested field, so both places are checked.
    stats.gpu->usage = GetParam().value;
    const auto parsed = nlohmann::ordered_json::parse(to_json(stats));
    const std::string text = to_json(stats);
    // The closing comma makes the match exact: without it "100" would also accept "100.5".
    const std::string cpu = std::string("{\"cpuUsage\":") + GetParam().text + ",";
    EXPECT_EQ(text.substr(0, cpu.size()), cpu);
    EXPECT_NE(text.find(std::string("\"usage\":") + GetParam().text + ","), std::string::npos) << text;
    // NaN never equals itself, so only finite values are compared by value; the others must be
    // null in both places.
    if (std::isfinite(GetParam().value)) {
        // Reads back as the very same single-precision value.
        EXPECT_EQ(parsed["cpuUsage"].get<float>(), GetParam().value);
    } else {
        EXPECT_TRUE(parsed["cpuUsage"].is_null());
        EXPECT_TRUE(parsed["gpu"]["usage"].is_null());
    }
}

// 0.1f catches a float widened to double before printing, which would read 0.10000000149011612.
// 100.0f carries no ".0", and 1e-7f has a two-digit exponent.
INSTANTIATE_TEST_SUITE_P(Cases, SystemStatsFloats,
                         ::testing::Values(FloatCase{12.5f, "12.5"}, FloatCase{0.1f, "0.1"}, FloatCase{100.0f, "100"},
                                           FloatCase{33.333332f, "33.333332"}, FloatCase{1e-7f, "1e-07"},
                                           FloatCase{std::numeric_limits<float>::quiet_NaN(), "null"},
                                           FloatCase{std::numeric_limits<float>::infinity(), "null"},
                                           FloatCase{-std::numeric_limits<float>::infinity(), "null"}));

TEST(SystemStatsJson, EscapesStringsAndRepairsInvalidUtf8) {
    struct Case {
        std::string raw;
        std::string written;
    };
    // The length 9 counts the embedded zero byte (3 + 1 + 4 + 1), where a plain const char* would
    // stop after "nul". "wl\xFF" and "an0" are separate literals because a hex escape takes in
    // every hex digit after it, the "a" included.
    const Case cases[] = {
        {R"(Intel "Xeon" C:\cpu)", R"("Intel \"Xeon\" C:\\cpu")"},
        {"tab\there\nline\r\b\f", R"("tab\there\nline\r\b\f")"},
        {std::string("nul\0bell\x07", 9) + "\x1f", R"("nul\u0000bell\u0007\u001f")"},
        {"Intel\xC2\xAE Core\xE2\x84\xA2 \xF0\x9F\x96\xA5", "\"Intel\xC2\xAE Core\xE2\x84\xA2 \xF0\x9F\x96\xA5\""},
        {"wl\xFF"
         "an0",
         "\"wl\xEF\xBF\xBD"
         "an0\""},
        // A truncated sequence is one replacement; an overlong form or surrogate is one per byte.
        {"e\xE2\x82", "\"e\xEF\xBF\xBD\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\x80x", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx\""},
    };
    for (const auto& c : cases) {
        SystemStats stats;
        stats.cpu_name = c.raw;
        stats.network = NetworkStats{c.raw, "", "", 0, 0, 0, 0};
        const std::string text = to_json(stats);
        EXPECT_NE(text.find("\"cpuName\":" + c.written + ","), std::string::npos) << text;
        EXPECT_NE(text.find("\"interface\":" + c.written + ","), std::string::npos) << text;
        // The searches above look at two fields only; this makes sure the document as a whole
        // still parses.
        EXPECT_TRUE(nlohmann::json::accept(text)) << text;
    }
}

TEST(SystemStatsJson, WritesCoresSensorsFansAndTheBattery) {
    SystemStats stats;
    stats.core_usage = {0, 7, 100};
    stats.cpu_frequency_mhz = 4125;
    // In order: chip, label, celsius, critical, cpu. The second has an empty label and no critical
    // value, written as "" and null; the third puts an invalid byte and quotes through the
    // escaping inside a list.
    stats.temperatures = {{"coretemp", "Package id 0", 81.5f, 100.0f, true},
                          {"x86_pkg_temp", "", 53.0f, std::nullopt, true},
                          {"nvme\xFF", "Composite \"A\"", 38.85f, 84.85f, false}};
    stats.fans = {{"nct6798", "fan2", 845}};
    stats.battery = BatteryStats{52.0f, BatteryState::discharging, 7800};
    const std::string text = to_json(stats);
    // Compares only from the cores on, as the earlier keys are covered above. If the key were
    // missing, find would give npos and substr would throw, which fails the test.
    const std::string tail = text.substr(text.find(",\"cpuCores\""));
    EXPECT_EQ(tail, R"(,"cpuCores":[0,7,100],"cpuFrequency":4125,"temperatures":[{"chip":"coretemp",)"
                    R"("label":"Package id 0","celsius":81.5,"critical":100,"cpu":true},{"chip":"x86_pkg_temp",)"
                    R"("label":"","celsius":53,"critical":null,"cpu":true},{"chip":"nvme)"
                    "\xEF\xBF\xBD"
                    R"(",)"
                    R"("label":"Composite \"A\"","celsius":38.85,"critical":84.85,"cpu":false}],)"
                    R"("fans":[{"chip":"nct6798","label":"fan2","rpm":845}],)"
                    R"("battery":{"percent":52,"state":"discharging","secondsLeft":7800}})");

    // The written names are their own list, not the enumerators' spelling: not_charging becomes
    // "notCharging".
    const std::pair<BatteryState, const char*> states[] = {{BatteryState::charging, "charging"},
                                                           {BatteryState::discharging, "discharging"},
                                                           {BatteryState::full, "full"},
                                                           {BatteryState::not_charging, "notCharging"},
                                                           {BatteryState::unknown, "unknown"}};
    for (const auto& [state, name] : states) {
        stats.battery = BatteryStats{100.0f, state, std::nullopt};
        const auto parsed = nlohmann::json::parse(to_json(stats));
        EXPECT_EQ(parsed["battery"]["state"], name);
        EXPECT_TRUE(parsed["battery"]["secondsLeft"].is_null());
    }
}

TEST(SystemStatsJson, WritesTheWholeUnsignedRange) {
    SystemStats stats;
    // 2^64 - 1 shows a detour through another type: a double would round it to
    // 18446744073709551616, a signed 64-bit integer would turn it into -1.
    stats.disk_total = std::numeric_limits<std::uint64_t>::max();
    stats.network =
        NetworkStats{"eth0", "192.0.2.1/24", "00:00:00:00:00:00", 0, 0, std::numeric_limits<std::uint64_t>::max(), 0};
    const std::string text = to_json(stats);
    EXPECT_NE(text.find("\"diskTotal\":18446744073709551615,"), std::string::npos);
    EXPECT_NE(text.find("\"totalReceived\":18446744073709551615,"), std::string::npos);
}

}  // namespace
}  // namespace quenzar
