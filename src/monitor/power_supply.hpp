#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "monitor/kernel_files.hpp"
#include "monitor/stats_source.hpp"

namespace quenzar {

enum class BatteryState { unknown, charging, discharging, full, not_charging };

// The system's batteries taken together.
struct BatteryStats {
    float percent = 0;  // 0 to 100
    BatteryState state = BatteryState::unknown;
    // While discharging at a rate the batteries report.
    std::optional<std::uint64_t> seconds_left;
};

// The system batteries of /sys/class/power_supply (not the mains adapter, nor the batteries
// of mice and keyboards, whose scope is "Device"), found once when the list opens. Each
// refresh reads their state files, kept open; a battery taken out of its bay reads as absent.
class PowerSupplyList {
public:
    static PowerSupplyList open(const StatsSource& source);

    void refresh();

    // Empty without a battery present or when none tells its charge.
    const std::optional<BatteryStats>& battery() const { return battery_; }
    bool has_batteries() const { return !batteries_.empty(); }

private:
    struct Battery {
        KernelFile present;
        KernelFile status;
        KernelFile capacity;
        // Energy in µWh and power in µW, or, from drivers that count charge, µAh and µA.
        KernelFile now;
        KernelFile full;
        KernelFile rate;
        bool counts_charge = false;
    };

    std::vector<Battery> batteries_;
    std::optional<BatteryStats> battery_;
};

}  // namespace quenzar
