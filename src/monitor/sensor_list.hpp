#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/kernel_files.hpp"
#include "monitor/stats_source.hpp"

namespace quenzar {

// Degrees Celsius, as the kernel's sensor reports them.
struct TemperatureReading {
    std::string chip;  // the driver's name for its device: "coretemp", "k10temp", "nvme", "amdgpu"...
    // The input's label ("Package id 0", "Tctl", "Composite", "edge"), "temp1" for an unlabelled
    // hwmon input, empty for a thermal zone (its type is its name).
    std::string label;
    float celsius = 0;
    std::optional<float> critical;
    bool processor = false;  // the sensor measures the CPU
};

struct FanReading {
    std::string chip;
    std::string label;  // "fan1" without a label
    std::uint32_t rpm = 0;
};

// The temperature and fan inputs of /sys/class/hwmon and the thermal zones of
// /sys/class/thermal that no hwmon device already shows. They are found once, when the
// list opens; each refresh reads only their input files, kept open.
class SensorList {
public:
    static SensorList open(const StatsSource& source);

    // Inputs that fail to read or read nonsense are left out of this refresh only.
    void refresh();

    const std::vector<TemperatureReading>& temperatures() const { return temperatures_; }
    const std::vector<FanReading>& fans() const { return fans_; }

private:
    struct Input {
        KernelFile file;
        std::string chip;
        std::string label;
        std::optional<float> critical;
        bool processor = false;
        bool fan = false;
    };

    // Returns the device's name, empty when it has none.
    std::string add_hwmon(const std::string& directory);
    void add_thermal_zone(const std::string& directory, const std::string& type);

    std::vector<Input> inputs_;
    std::vector<TemperatureReading> temperatures_;
    std::vector<FanReading> fans_;
};

// The number at the end of a name such as "hwmon12" or "thermal_zone3" after `prefix`,
// for ordering entries the way the kernel numbers them.
std::optional<unsigned> numbered_entry(std::string_view name, std::string_view prefix);

}  // namespace quenzar
