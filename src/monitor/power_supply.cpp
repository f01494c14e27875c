/*
 * Finds the machine's batteries once and folds their current readings into one summary. Opening
 * the list picks the directories and keeps their attribute files open; each refresh reads those
 * files again and rebuilds the summary from nothing, so no figure carries over from the reading
 * before. The helpers turn an unreadable or malformed attribute into an empty value, and the
 * refresh answers that with a coarser figure or leaves the figure out.
 */
#include "monitor/power_supply.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace quenzar {

namespace {

// Figures such as "-1234567\n" fit in a string's own storage: reading them allocates nothing.
constexpr std::size_t kAttributeBytes = 15;
// A tiny draw gives a remaining time that means nothing.
constexpr std::uint64_t kLongestSecondsLeft = 100 * 3600;

// An unreadable file gives an empty string, so a missing attribute simply fails to match the word
// it is compared with.
std::string first_line(const std::string& path) {
    std::string text;
    if (read_file_start(path, 64, text) != 0) return {};
    std::string_view rest = text;
    return std::string(trim(next_line(rest)));
}

// Some drivers give the discharge current a sign.
std::optional<std::uint64_t> read_magnitude(const KernelFile& file) {
    if (!file.is_open()) return std::nullopt;
    std::string text;
    if (file.read_start(kAttributeBytes, text) != 0) return std::nullopt;
    std::string_view value = trim(text);
    if (!value.empty() && value.front() == '-') value.remove_prefix(1);
    return parse_unsigned(value);
}

// The words must match exactly, case included; other text counts as unknown.
BatteryState state_of(std::string_view status) {
    if (status == "Charging") return BatteryState::charging;
    if (status == "Discharging") return BatteryState::discharging;
    if (status == "Full") return BatteryState::full;
    if (status == "Not charging") return BatteryState::not_charging;
    return BatteryState::unknown;
}

}  // namespace

PowerSupplyList PowerSupplyList::open(const StatsSource& source) {
    PowerSupplyList list;
    const std::string root = source.path("/sys/class/power_supply");
    auto names = list_directory(root, true);
    if (!names) return list;
    std::sort(names.value().begin(), names.value().end());
    for (const auto& name : names.value()) {
        const std::string base = root + "/" + name + "/";
        // A battery without a `scope` file is kept: the missing file reads as empty, which is not
        // "Device".
        if (first_line(base + "type") != "Battery" || first_line(base + "scope") == "Device") continue;
        Battery battery;
        // Only `status` is required. The other opens may fail, and read_magnitude() then gives no
        // value for that file.
        if (battery.status.open(base + "status") != 0) continue;
        battery.present.open(base + "present");
        battery.capacity.open(base + "capacity");
        // Energy is preferred to charge. The three files must come from one family, since
        // refresh() divides `now` by `full` and by `rate`.
        if (battery.now.open(base + "energy_now") == 0) {
            battery.full.open(base + "energy_full");
            battery.rate.open(base + "power_now");
        } else if (battery.now.open(base + "charge_now") == 0) {
            battery.counts_charge = true;
            battery.full.open(base + "charge_full");
            battery.rate.open(base + "current_now");
        }
        list.batteries_.push_back(std::move(battery));
    }
    list.refresh();
    return list;
}

// Percent is the summed content over the summed capacity, so a large battery weighs more: 30 of 50
// Wh and 5 of 20 Wh give 35 / 70 = 50%, where averaging 60% and 25% would give 42.5%. The average
// of `capacity` serves only when the sums are incomplete.
void PowerSupplyList::refresh() {
    battery_.reset();
    std::uint64_t now_sum = 0;
    std::uint64_t full_sum = 0;
    std::uint64_t draw = 0;
    bool sums_whole = true;
    bool counts_charge = false;
    double capacity_sum = 0;
    unsigned capacities = 0;
    unsigned present = 0;
    bool charging = false;
    bool discharging = false;
    bool all_full = true;
    bool not_charging = false;
    std::string text;
    for (const auto& battery : batteries_) {
        // Only an explicit 0 means absent; a battery whose `present` cannot be read still counts.
        if (const auto here = read_magnitude(battery.present); here && *here == 0) continue;
        if (battery.status.read_start(kAttributeBytes, text) != 0) continue;
        ++present;
        const BatteryState state = state_of(trim(text));
        charging = charging || state == BatteryState::charging;
        discharging = discharging || state == BatteryState::discharging;
        not_charging = not_charging || state == BatteryState::not_charging;
        all_full = all_full && state == BatteryState::full;
        if (const auto capacity = read_magnitude(battery.capacity)) {
            capacity_sum += static_cast<double>(std::min<std::uint64_t>(*capacity, 100));
            ++capacities;
        }
        const auto now = read_magnitude(battery.now);
        const auto full = read_magnitude(battery.full);
        // Energy and charge do not add up; batteries of one machine share one kind.
        if (!now || !full || (present > 1 && counts_charge != battery.counts_charge)) {
            // One battery left out would skew the total, so a single gap rules out the sums for
            // all.
            sums_whole = false;
        } else {
            now_sum = saturating_add(now_sum, *now);
            full_sum = saturating_add(full_sum, *full);
        }
        counts_charge = battery.counts_charge;
        if (state == BatteryState::discharging) {
            if (const auto rate = read_magnitude(battery.rate)) draw = saturating_add(draw, *rate);
        }
    }
    if (present == 0) return;
    BatteryStats stats;
    if (sums_whole && full_sum > 0) {
        stats.percent = static_cast<float>(std::min(100.0, 100.0 * static_cast<double>(now_sum) / full_sum));
    } else if (capacities > 0) {
        stats.percent = static_cast<float>(capacity_sum / capacities);
    } else {
        return;
    }
    stats.state = charging       ? BatteryState::charging
                  : discharging  ? BatteryState::discharging
                  : all_full     ? BatteryState::full
                  : not_charging ? BatteryState::not_charging
                                 : BatteryState::unknown;
    // Charging wins over a second battery that discharges (the mains is in); the time left
    // is what all the batteries hold at the present draw.
    if (stats.state == BatteryState::discharging && sums_whole && draw > 0) {
        // µWh over µW is hours, as is µAh over µA: 30,000,000 at 10,000,000 is 3 hours, or 10,800
        // seconds.
        const std::uint64_t seconds = static_cast<std::uint64_t>(static_cast<double>(now_sum) * 3600.0 / draw);
        if (seconds <= kLongestSecondsLeft) stats.seconds_left = seconds;
    }
    battery_ = stats;
}

}  // namespace quenzar
