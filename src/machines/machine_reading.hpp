#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "machines/exposition.hpp"

namespace quenzar {

// What one read of a machine saw. Counters (CPU seconds, bytes) become figures only against an
// earlier read; sources that give percentages or rates themselves fill those in directly.
struct MachineReading {
    std::int64_t at_ms = 0;
    // CPU seconds summed over every CPU: all modes, and the idle ones (idle, iowait).
    std::optional<double> cpu_total;
    std::optional<double> cpu_idle;
    std::optional<double> cpu_percent;
    std::optional<double> memory_percent;
    std::optional<double> disk_percent;
    // Bytes received and sent so far, per interface.
    std::map<std::string, double, std::less<>> received;
    std::map<std::string, double, std::less<>> sent;
    // Bytes per second, where the source gives rates.
    std::optional<double> receive_rate;
    std::optional<double> send_rate;
    std::optional<double> temperature;  // the highest, °C
    std::optional<double> uptime_seconds;
};

// The figures a tile shows.
struct MachineFigures {
    std::optional<double> cpu;           // percent
    std::optional<double> memory;        // percent
    std::optional<double> disk;          // percent
    std::optional<double> receive_rate;  // bytes per second
    std::optional<double> send_rate;
    std::optional<double> temperature;
    std::optional<double> uptime_seconds;
};

// The figures of `now`, its counters against `before` (none: rates and CPU from counters are
// unknown). A counter that went back (a reboot, a driver reloaded) counts from zero, as
// Prometheus' rate() does; CPU seconds that went back leave the CPU unknown for this read.
MachineFigures machine_figures(const MachineReading* before, const MachineReading& now);

// Gathers a node exporter's series into a reading: the samples of a page, or those a
// Prometheus server answers for one instance.
class NodeSeries {
public:
    using LabelOf = std::function<std::string_view(std::string_view)>;
    // Whether `name` is a series the reading uses (others need not be offered).
    static bool wanted(std::string_view name);
    void add(std::string_view name, double value, const LabelOf& label);
    MachineReading finish(std::int64_t at_ms) const;

private:
    struct FileSystem {
        std::string mountpoint;
        double size = 0;
        double available = -1;
    };
    std::optional<double> cpu_total_, cpu_idle_;
    std::optional<double> memory_total_, memory_available_, memory_free_, buffers_, cached_;
    std::map<std::string, FileSystem, std::less<>> file_systems_;  // by mountpoint
    std::map<std::string, double, std::less<>> received_, sent_;
    std::optional<double> temperature_;
    std::optional<double> boot_time_, now_;
};

MachineReading reading_from_exposition(const Exposition& page, std::int64_t at_ms);

// Glances' answers, one per plugin (`cpu`, `mem`, `fs`, `network`, `sensors`, `uptime`); a
// plugin missing from `plugins` leaves its figure unknown.
MachineReading reading_from_glances(const nlohmann::json& plugins, std::int64_t at_ms);

// A Prometheus instant query's answer (a vector of a node exporter's series).
Result<MachineReading> reading_from_prometheus(const nlohmann::json& answer, std::int64_t at_ms);

// The instances listed by Prometheus' label values answer.
Result<std::vector<std::string>> instances_from_prometheus(const nlohmann::json& answer);

// "3 days, 2:03:04", "1 day, 0:00:10", "12:00:01" as seconds.
std::optional<double> uptime_from_text(std::string_view text);

}  // namespace quenzar
