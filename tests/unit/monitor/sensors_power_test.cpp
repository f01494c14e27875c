/*
 * Checks what the monitor reads from sysfs and procfs: temperatures and fans, batteries, usage per
 * core and CPU frequency. Some tests read ready-made fixture trees, others write the files into a
 * TempTree and change them between readings. The sensor and battery lists are opened once from a
 * StatsSource and then refreshed, while the core and frequency tests go through the snapshots of a
 * SystemMonitor. What a reading gives can depend on the ones before it, so the writes and readings
 * must keep their order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "monitor/power_supply.hpp"
#include "monitor/sensor_list.hpp"
#include "monitor/stats_source.hpp"
#include "monitor_test_support.hpp"

namespace quenzar {
namespace {

using namespace std::chrono_literals;
using testing_support::FakeCalls;
using testing_support::FakeKernel;
using testing_support::fixture;
using testing_support::open_monitor;
using testing_support::TempTree;

// Each source gets a fake kernel of its own with default state, as these tests depend only on the
// files below root.
StatsSource source_at(const std::filesystem::path& root) {
    return StatsSource(root, std::make_unique<FakeCalls>(std::make_shared<FakeKernel>()));
}

// --- Temperatures and fans ----------------------------------------------------------------

struct Temperature {
    std::string chip;
    std::string label;
    float celsius;
    std::optional<float> critical;
    bool processor;
    bool operator==(const Temperature&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages, which would
// otherwise show raw bytes.
void PrintTo(const Temperature& t, std::ostream* out) {
    *out << t.chip << " \"" << t.label << "\" " << t.celsius << " crit "
         << (t.critical ? std::to_string(*t.critical) : "none") << (t.processor ? " cpu" : "");
}

std::vector<Temperature> temperatures_of(const SensorList& sensors) {
    std::vector<Temperature> found;
    for (const auto& t : sensors.temperatures()) found.push_back({t.chip, t.label, t.celsius, t.critical, t.processor});
    return found;
}

// Flattens each fan to text such as "k10temp fan1 2150", so a failed comparison is readable
// without a printer.
std::vector<std::string> fans_of(const SensorList& sensors) {
    std::vector<std::string> found;
    for (const auto& f : sensors.fans()) found.push_back(f.chip + " " + f.label + " " + std::to_string(f.rpm));
    return found;
}

TEST(SensorList, NamesEverySensorAsTheKernelDoes) {
    const auto source = source_at(fixture("sensors"));
    const SensorList sensors = SensorList::open(source);
    // hwmon devices in the kernel's numbering (hwmon10 after hwmon6), then the thermal zones no
    // hwmon device shows (acpitz is hwmon5 as well). Left out: nct6798's CPUTIN, which fails to
    // read, and its AUXTIN3 at -128 °C, an input with nothing on it.
    EXPECT_EQ(temperatures_of(sensors), (std::vector<Temperature>{
                                            {"coretemp", "Package id 0", 52.0f, 100.0f, true},
                                            {"coretemp", "Core 0", 49.0f, 100.0f, true},
                                            {"coretemp", "Core 4", 81.0f, 100.0f, true},
                                            {"k10temp", "Tctl", 61.25f, std::nullopt, true},
                                            {"k10temp", "Tccd1", 55.5f, std::nullopt, true},
                                            {"nvme", "Composite", 38.85f, 84.85f, false},
                                            {"nvme", "Sensor 1", 41.85f, std::nullopt, false},
                                            {"amdgpu", "edge", 45.0f, 100.0f, false},
                                            {"amdgpu", "junction", 47.0f, 110.0f, false},
                                            {"nct6798", "SYSTIN", 34.0f, std::nullopt, false},
                                            {"nct6798", "temp3", 30.0f, std::nullopt, false},
                                            {"acpitz", "temp1", 27.8f, 105.0f, false},
                                            {"w83627ehf", "temp1", 33.0f, std::nullopt, false},
                                            {"iwlwifi_1", "temp1", 42.0f, std::nullopt, false},
                                            {"x86_pkg_temp", "", 53.0f, 105.0f, true},
                                        }));
    // A fan standing still at 0 rpm is a valid reading and stays in the list, unlike an input that
    // cannot be read.
    EXPECT_EQ(fans_of(sensors), (std::vector<std::string>{"amdgpu fan1 1180", "nct6798 fan2 845", "nct6798 fan3 0"}));
}

TEST(SensorList, RereadsTheInputsItFoundAtOpen) {
    TempTree tree;
    // The chip name alone marks this as a processor sensor. The files hold thousandths of a
    // degree, so 40000 is 40 °C. fan1 has no label file and goes by the name of its input.
    tree.write("sys/class/hwmon/hwmon0/name", "k10temp\n");
    tree.write("sys/class/hwmon/hwmon0/temp1_input", "40000\n");
    tree.write("sys/class/hwmon/hwmon0/temp1_label", "Tctl\n");
    tree.write("sys/class/hwmon/hwmon0/fan1_input", "900\n");
    const auto source = source_at(tree.root());
    SensorList sensors = SensorList::open(source);
    // The list must be opened before the files change below, since opening settles which inputs
    // are read from then on.
    ASSERT_EQ(sensors.temperatures().size(), 1u);

    tree.write("sys/class/hwmon/hwmon0/temp1_input", "86500\n");
    tree.write("sys/class/hwmon/hwmon0/fan1_input", "2150\n");
    // Found after the start: not looked for again.
    tree.write("sys/class/hwmon/hwmon1/name", "nvme\n");
    // This input is readable and would show up as 30 °C if refresh() looked through the
    // directories again.
    tree.write("sys/class/hwmon/hwmon1/temp1_input", "30000\n");
    sensors.refresh();
    EXPECT_EQ(temperatures_of(sensors), (std::vector<Temperature>{{"k10temp", "Tctl", 86.5f, std::nullopt, true}}));
    EXPECT_EQ(fans_of(sensors), (std::vector<std::string>{"k10temp fan1 2150"}));

    // A reading that turns to nonsense is left out of that refresh only.
    tree.write("sys/class/hwmon/hwmon0/temp1_input", "N/A\n");
    sensors.refresh();
    // The list shrinks, but the input itself is remembered: the next good value, 41000, brings it
    // back without reopening.
    EXPECT_TRUE(sensors.temperatures().empty());
    tree.write("sys/class/hwmon/hwmon0/temp1_input", "41000\n");
    sensors.refresh();
    // An ASSERT, because the next line indexes the list and must not run on an empty one.
    ASSERT_EQ(sensors.temperatures().size(), 1u);
    EXPECT_EQ(sensors.temperatures()[0].celsius, 41.0f);
}

TEST(SensorList, NoSensorsWithoutTheDirectories) {
    const auto source = source_at(fixture("bare"));
    const SensorList sensors = SensorList::open(source);
    EXPECT_TRUE(sensors.temperatures().empty());
    EXPECT_TRUE(sensors.fans().empty());
}

// Only the prefix followed by digits up to the end counts. The rejected names have no digits, a
// letter in or after the number, another prefix, or a number of 11 digits that exceeds 32 bits.
TEST(SensorList, NumberedEntries) {
    EXPECT_EQ(numbered_entry("hwmon12", "hwmon"), 12u);
    EXPECT_EQ(numbered_entry("thermal_zone0", "thermal_zone"), 0u);
    for (const char* name : {"hwmon", "hwmonX", "hwmon1a", "cooling_device0", "hwmon12345678901"}) {
        EXPECT_EQ(numbered_entry(name, "hwmon"), std::nullopt) << name;
    }
}

// --- Batteries --------------------------------------------------------------------------

struct BatteryCase {
    const char* tree;
    std::optional<float> percent;  // empty: no battery shown
    BatteryState state;
    // Empty when no time can be told, as for a battery that is charging or full.
    std::optional<std::uint64_t> seconds_left;
};

void PrintTo(const BatteryCase& c, std::ostream* out) {
    *out << c.tree;
}

class Batteries : public ::testing::TestWithParam<BatteryCase> {};

// Runs once for each row below, and the row's tree picks the fixture directory.
TEST_P(Batteries, CombineIntoOneFigure) {
    const BatteryCase& c = GetParam();
    const auto source = source_at(fixture("power/" + std::string(c.tree)));
    const PowerSupplyList power = PowerSupplyList::open(source);
    // A row without a percentage expects no battery at all. The return keeps the checks below from
    // reading an empty optional, so the state and time in such a row are not looked at.
    if (!c.percent) {
        EXPECT_FALSE(power.battery().has_value());
        EXPECT_FALSE(power.has_batteries());
        return;
    }
    ASSERT_TRUE(power.battery().has_value());
    // Compared with a small tolerance, since a combined figure such as 27 of 42 Wh (64.2857...)
    // has no exact float.
    EXPECT_FLOAT_EQ(power.battery()->percent, *c.percent);
    EXPECT_EQ(power.battery()->state, c.state);
    EXPECT_EQ(power.battery()->seconds_left, c.seconds_left);
}

INSTANTIATE_TEST_SUITE_P(PowerSupply, Batteries,
                         ::testing::Values(
                             // The mouse's battery (scope Device) and the mains adapter are no system battery.
                             BatteryCase{"charging", 57.0f, BatteryState::charging, std::nullopt},
                             // 26 Wh at 12 W: 2 h 10 min.
                             BatteryCase{"discharging", 52.0f, BatteryState::discharging, 7800},
                             BatteryCase{"full", 100.0f, BatteryState::full, std::nullopt},
                             // 27 of 42 Wh; both batteries' energy at the one draw of 9 W: 3 h.
                             BatteryCase{"two-batteries", 100.0f * 27.0f / 42.0f, BatteryState::discharging, 10800},
                             // Charge in µAh, current in µA with a sign: 3.2 Ah at 1.6 A.
                             BatteryCase{"charge-counter", 80.0f, BatteryState::discharging, 7200},
                             BatteryCase{"none", std::nullopt, BatteryState::unknown, std::nullopt}),
                         [](const auto& info) {
                             // GoogleTest does not accept a hyphen in a parameter name, so
                             // "two-batteries" becomes "two_batteries". The names must also stay
                             // unique after the replacement.
                             std::string name = info.param.tree;
                             for (char& ch : name) {
                                 if (ch == '-') ch = '_';
                             }
                             return name;
                         });

TEST(Batteries, FollowTheirStateAndBayBetweenRefreshes) {
    TempTree tree;
    // The test rewrites the files, so it works on a copy and leaves the fixture as it was for the
    // other tests.
    std::filesystem::copy(fixture("power/discharging"), tree.root(), std::filesystem::copy_options::recursive);
    const auto source = source_at(tree.root());
    PowerSupplyList power = PowerSupplyList::open(source);
    ASSERT_TRUE(power.battery().has_value());

    const std::string bat = "sys/class/power_supply/BAT0/";
    tree.write(bat + "status", "Charging\n");
    // In µWh: 30 Wh of this battery's 50 Wh is the 60 % expected below. The fixture's 26 Wh gave
    // 52 %.
    tree.write(bat + "energy_now", "30000000\n");
    power.refresh();
    ASSERT_TRUE(power.battery().has_value());
    EXPECT_EQ(power.battery()->state, BatteryState::charging);
    EXPECT_FLOAT_EQ(power.battery()->percent, 60.0f);
    // The draw is still in the files, but it must not be turned into a time while charging.
    EXPECT_EQ(power.battery()->seconds_left, std::nullopt);

    // Discharging without a reported draw: no time left to tell.
    tree.write(bat + "status", "Discharging\n");
    // A draw of 0 cannot divide the remaining energy, so the time must come out empty, not zero or
    // infinite.
    tree.write(bat + "power_now", "0\n");
    power.refresh();
    ASSERT_TRUE(power.battery().has_value());
    EXPECT_EQ(power.battery()->state, BatteryState::discharging);
    EXPECT_EQ(power.battery()->seconds_left, std::nullopt);

    // Taken out of its bay.
    tree.write(bat + "present", "0\n");
    power.refresh();
    EXPECT_FALSE(power.battery().has_value());
    // The two answers differ on purpose: has_batteries() stays true for an empty bay, while
    // battery() has nothing to show.
    EXPECT_TRUE(power.has_batteries());
}

// With neither energy nor charge files, the percentage comes straight from capacity. "Not
// charging" is a state of its own, not taken for discharging.
TEST(Batteries, CapacityServesWhenTheEnergyIsNotGiven) {
    TempTree tree;
    tree.write("sys/class/power_supply/BAT0/type", "Battery\n");
    tree.write("sys/class/power_supply/BAT0/status", "Not charging\n");
    tree.write("sys/class/power_supply/BAT0/capacity", "77\n");
    const auto source = source_at(tree.root());
    const PowerSupplyList power = PowerSupplyList::open(source);
    ASSERT_TRUE(power.battery().has_value());
    EXPECT_FLOAT_EQ(power.battery()->percent, 77.0f);
    EXPECT_EQ(power.battery()->state, BatteryState::not_charging);
}

// --- Every core and the frequency --------------------------------------------------------

std::string stat_with_cores(const std::vector<std::pair<unsigned, std::string>>& cores) {
    std::string text = "cpu  1000 0 0 9000 0 0 0 0 0 0\n";
    for (const auto& [number, fields] : cores) text += "cpu" + std::to_string(number) + " " + fields + "\n";
    return text + "intr 1 2 3\nctxt 0\n";
}

TEST(SystemMonitorCores, UsageOfEachLogicalCpuSinceThePreviousSample) {
    TempTree tree("bare");
    tree.write("proc/stat", stat_with_cores({{0, "100 0 0 900 0 0 0 0"},
                                             {1, "100 0 0 900 0 0 0 0"},
                                             {2, "100 0 0 900 0 0 0 0"},
                                             {3, "100 0 0 900 0 0 0 0"}}));
    // Opening takes the first sample, which is what the first snapshot measures against. The file
    // must therefore be in place before this call.
    auto created = open_monitor(tree.root(), std::make_shared<FakeKernel>());
    ASSERT_TRUE(created) << created.error();
    auto& monitor = *created.value();

    // 0: all busy; 1: a quarter (irq and steal count as busy); 2: idle; 3: no time passed.
    tree.write("proc/stat", stat_with_cores({{0, "200 0 0 900 0 0 0 0"},
                                             {1, "110 0 0 975 0 5 0 10"},
                                             {2, "100 0 0 1000 0 0 0 0"},
                                             {3, "100 0 0 900 0 0 0 0"}}));
    // For CPU 1, busy time grows by 10 user + 5 irq + 10 steal = 25 and idle by 75, so 25 of 100
    // ticks. CPU 3 has a difference of 0 in all, which must give 0 and not a division by zero.
    EXPECT_EQ(monitor.snapshot().core_usage, (std::vector<std::uint8_t>{100, 25, 0, 0}));

    // CPU 1 goes offline: the others keep their own counters; back online it starts from 0.
    tree.write("proc/stat",
               stat_with_cores({{0, "250 0 0 950 0 0 0 0"}, {2, "150 0 0 1050 0 0 0 0"}, {3, "130 0 0 990 0 0 0 0"}}));
    // One entry per CPU that is online, with no gap for CPU 1, so a position is not a CPU number
    // here. Matched by position, CPU 2 would be measured against CPU 1's counters. CPU 3 gives 30
    // of 120 ticks, 25 %.
    EXPECT_EQ(monitor.snapshot().core_usage, (std::vector<std::uint8_t>{50, 50, 25}));
    tree.write("proc/stat", stat_with_cores({{0, "250 0 0 1050 0 0 0 0"},
                                             {1, "500 0 0 2000 0 0 0 0"},
                                             {2, "160 0 0 1140 0 0 0 0"},
                                             {3, "130 0 0 990 0 0 0 0"}}));
    // CPU 1 has no previous sample to compare with and shows 0. Measured from its counters before
    // it went offline, it would show about 27 %. CPU 2 gives 10 of 100 ticks.
    EXPECT_EQ(monitor.snapshot().core_usage, (std::vector<std::uint8_t>{0, 0, 10, 0}));
}

TEST(SystemMonitorCores, ManyCpusBroughtOnlineAreAllRead) {
    // Opened with two CPUs the table's CPU lines take a few hundred bytes; 300 CPUs need
    // several times the first read.
    TempTree tree("bare");
    tree.write("proc/stat", stat_with_cores({{0, "1 0 0 1 0 0 0 0"}, {1, "1 0 0 1 0 0 0 0"}}));
    auto created = open_monitor(tree.root(), std::make_shared<FakeKernel>());
    ASSERT_TRUE(created) << created.error();
    std::vector<std::pair<unsigned, std::string>> cores;
    // Long counters make the text large: about 43 bytes a line, nearly 13 kB for 300 CPUs. They
    // also exceed 32 bits.
    for (unsigned i = 0; i < 300; ++i) cores.emplace_back(i, "12345678901 0 0 12345678901 0 0 0 0");
    tree.write("proc/stat", stat_with_cores(cores));
    // Only the count is checked; a read that stopped at the first buffer would return fewer cores.
    EXPECT_EQ(created.value()->snapshot().core_usage.size(), 300u);
}

TEST(SystemMonitorCores, FrequencyIsTheMeanOfThePolicies) {
    TempTree tree("bare");
    tree.write("sys/devices/system/cpu/cpufreq/policy0/scaling_cur_freq", "3400000\n");
    tree.write("sys/devices/system/cpu/cpufreq/policy1/scaling_cur_freq", "2200000\n");
    // An entry beside the policies that is not one itself and must stay out of the mean.
    tree.write("sys/devices/system/cpu/cpufreq/boost", "1\n");
    auto created = open_monitor(tree.root(), std::make_shared<FakeKernel>());
    ASSERT_TRUE(created) << created.error();
    // The files are in kHz: (3400000 + 2200000) / 2 is 2800 MHz. After the change below, (3400 +
    // 4000) / 2 is 3700, so the value is read anew for the next snapshot.
    EXPECT_EQ(created.value()->snapshot().cpu_frequency_mhz, 2800u);
    tree.write("sys/devices/system/cpu/cpufreq/policy1/scaling_cur_freq", "4000000\n");
    EXPECT_EQ(created.value()->snapshot().cpu_frequency_mhz, 3700u);
}

TEST(SystemMonitorCores, ManyPoliciesAreReadFourASampleInTurn) {
    TempTree tree("bare");
    const auto policy = [&](int n, int megahertz) {
        tree.write("sys/devices/system/cpu/cpufreq/policy" + std::to_string(n) + "/scaling_cur_freq",
                   std::to_string(megahertz * 1000) + "\n");
    };
    // Policies 0 to 5 run at 1000 to 6000 MHz, so each group of four has its own recognisable
    // mean.
    for (int n = 0; n < 6; ++n) policy(n, (n + 1) * 1000);
    auto created = open_monitor(tree.root(), std::make_shared<FakeKernel>());
    ASSERT_TRUE(created) << created.error();
    auto& monitor = *created.value();
    // Policies not read yet are left out of the mean: 10000 / 4 is 2500, whereas counting them as
    // 0 would give 1667.
    EXPECT_EQ(monitor.snapshot().cpu_frequency_mhz, 2500u);  // policies 0 to 3
    EXPECT_EQ(monitor.snapshot().cpu_frequency_mhz, 3500u);  // 4, 5, 0, 1: all six known
    // The change shows only when policy 0's turn comes round. Until then its last known 1000 MHz
    // stays in the mean.
    policy(0, 9000);
    EXPECT_EQ(monitor.snapshot().cpu_frequency_mhz, 3500u);  // 2 to 5
    // 9000 + 2000 + 3000 + 4000 + 5000 + 6000 is 29000, and a sixth of that is 4833.
    EXPECT_EQ(monitor.snapshot().cpu_frequency_mhz, 4833u);  // 0 to 3
}

TEST(SystemMonitorCores, NoFrequencyWithoutCpufreq) {
    auto without = open_monitor(fixture("bare"), std::make_shared<FakeKernel>());
    ASSERT_TRUE(without) << without.error();
    // Nullopt, not 0, so a missing cpufreq directory cannot be mistaken for a measured value.
    EXPECT_EQ(without.value()->snapshot().cpu_frequency_mhz, std::nullopt);
}

}  // namespace
}  // namespace quenzar
