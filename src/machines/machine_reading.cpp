/*
 * Turns what a node exporter, Glances or Prometheus answered into a MachineReading, and two
 * successive readings into MachineFigures. Exposition pages and Prometheus results share
 * NodeSeries, which takes samples one at a time in add() and works out percentages in finish();
 * Glances' JSON already holds percentages and is read directly. CPU and traffic may stay raw
 * counters in a reading, so machine_figures() needs the previous one to make a load or a rate of
 * them. A missing value leaves its optional empty rather than failing the reading.
 */
#include "machines/machine_reading.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/translation.hpp"

namespace quenzar {

namespace {

// File systems that hold no user data: memory, kernel views, images mounted read-only.
bool pseudo_file_system(std::string_view type) {
    // The whole type must match, so "fuse.lxcfs" is skipped while "fuse.sshfs" counts; a missing
    // fstype label counts as a real file system.
    static constexpr std::array<std::string_view, 14> kinds = {"tmpfs",   "devtmpfs",   "ramfs",  "overlay", "squashfs",
                                                               "proc",    "sysfs",      "nsfs",   "autofs",  "efivarfs",
                                                               "cgroup2", "fuse.lxcfs", "devpts", "rootfs"};
    return std::find(kinds.begin(), kinds.end(), type) != kinds.end();
}

// Interfaces whose traffic a physical one already carries, or none at all.
bool counted_interface(std::string_view name) {
    // Matched as prefixes, since such names go on with a number or an id: "veth1a2b" and "docker0"
    // are left out, "eth0" is counted.
    static constexpr std::array<std::string_view, 12> virtual_ones = {"lo",  "veth", "docker", "br-",  "virbr", "vnet",
                                                                      "tap", "fwbr", "fwpr",   "fwln", "cni",   "cali"};
    for (std::string_view prefix : virtual_ones) {
        if (name.starts_with(prefix)) return false;
    }
    return !name.empty();
}

bool plausible_temperature(double celsius) {
    return std::isfinite(celsius) && celsius > 0 && celsius < 150;
}

void keep_highest(std::optional<double>& highest, double value) {
    if (!highest || value > *highest) highest = value;
}

// Prometheus' counter arithmetic: a counter below its earlier value started again from zero.
double increase(double before, double now) {
    // From 1000 to 1500 the increase is 500; from 1000 to 200 it is 200, what was counted since
    // the restart.
    return now >= before ? now - before : now;
}

// Sums the increases of the interfaces present in both readings and divides by the time between
// them: eth0 going from 1000 to 6000 over 10 seconds, beside a new wlan0, gives 500 bytes per
// second. No shared interface, or no time passed, means unknown rather than 0.
std::optional<double> rate_of(const std::map<std::string, double, std::less<>>& before,
                              const std::map<std::string, double, std::less<>>& now, double seconds) {
    if (now.empty() || seconds <= 0) return std::nullopt;
    double bytes = 0;
    bool any = false;
    for (const auto& [name, value] : now) {
        auto earlier = before.find(name);
        // An interface that came up since is counted from the next read.
        if (earlier == before.end()) continue;
        bytes += increase(earlier->second, value);
        any = true;
    }
    if (!any) return std::nullopt;
    return bytes / seconds;
}

double clamp_percent(double value) {
    return std::clamp(value, 0.0, 100.0);
}

// Null for a non-object or an absent key, so callers need not check the JSON's shape first. The
// pointer leads into `object` and is valid no longer than it.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<double> number(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = member(object, key);
    if (value == nullptr || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

std::string text(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = member(object, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string{};
}

}  // namespace

// Figures the source gave directly win; what is still empty is derived from the counters of the
// two readings. Without an earlier reading, a node exporter's CPU and traffic stay unknown.
MachineFigures machine_figures(const MachineReading* before, const MachineReading& now) {
    MachineFigures figures;
    figures.memory = now.memory_percent;
    figures.disk = now.disk_percent;
    figures.temperature = now.temperature;
    figures.uptime_seconds = now.uptime_seconds;
    figures.cpu = now.cpu_percent;
    figures.receive_rate = now.receive_rate;
    figures.send_rate = now.send_rate;
    if (before == nullptr) return figures;
    if (!figures.cpu && before->cpu_total && before->cpu_idle && now.cpu_total && now.cpu_idle) {
        const double total = *now.cpu_total - *before->cpu_total;
        const double idle = *now.cpu_idle - *before->cpu_idle;
        // Total growing from 1000 to 1400 seconds and idle from 700 to 1000 gives 100 * (1 - 300 /
        // 400) = 25 percent. If total did not grow or idle went back, as a reboot can cause, the
        // CPU stays unknown.
        if (total > 0 && idle >= 0) figures.cpu = clamp_percent(100.0 * (1.0 - idle / total));
    }
    const double seconds = static_cast<double>(now.at_ms - before->at_ms) / 1000.0;
    if (!figures.receive_rate) figures.receive_rate = rate_of(before->received, now.received, seconds);
    if (!figures.send_rate) figures.send_rate = rate_of(before->sent, now.sent, seconds);
    return figures;
}

// Has to accept each name that add() handles, or samples from an exposition page would not reach
// it. The whole memory_ family passes here; add() then keeps five of them.
bool NodeSeries::wanted(std::string_view name) {
    if (!name.starts_with("node_")) return false;
    name.remove_prefix(5);
    return name == "cpu_seconds_total" || name.starts_with("memory_") || name == "filesystem_size_bytes" ||
           name == "filesystem_avail_bytes" || name == "network_receive_bytes_total" ||
           name == "network_transmit_bytes_total" || name == "hwmon_temp_celsius" || name == "thermal_zone_temp" ||
           name == "boot_time_seconds" || name == "time_seconds";
}

// Samples of different series may come in any order. The prefix is tested again because
// reading_from_prometheus() calls this without wanted(). `label` gives a view, so a label that is
// kept is copied into a string.
void NodeSeries::add(std::string_view name, double value, const LabelOf& label) {
    if (!name.starts_with("node_")) return;
    name.remove_prefix(5);
    if (name == "cpu_seconds_total") {
        if (!std::isfinite(value)) return;
        // One sum over cores and modes, since the load is worked out for the whole machine.
        // Non-finite values are turned away above because one NaN would spoil the sum for good.
        cpu_total_ = cpu_total_.value_or(0) + value;
        const std::string_view mode = label("mode");
        if (mode == "idle" || mode == "iowait") cpu_idle_ = cpu_idle_.value_or(0) + value;
        if (!cpu_idle_) cpu_idle_ = 0.0;
    } else if (name.starts_with("memory_")) {
        name.remove_prefix(7);
        if (name == "MemTotal_bytes")
            memory_total_ = value;
        else if (name == "MemAvailable_bytes")
            memory_available_ = value;
        else if (name == "MemFree_bytes")
            memory_free_ = value;
        else if (name == "Buffers_bytes")
            buffers_ = value;
        else if (name == "Cached_bytes")
            cached_ = value;
    } else if (name == "filesystem_size_bytes" || name == "filesystem_avail_bytes") {
        if (pseudo_file_system(label("fstype"))) return;
        const std::string_view mountpoint = label("mountpoint");
        if (mountpoint.empty()) return;
        // Size and available space come as separate samples; the mount point joins them, whichever
        // comes first.
        auto found = file_systems_.find(mountpoint);
        if (found == file_systems_.end()) {
            found = file_systems_.emplace(std::string(mountpoint), FileSystem{std::string(mountpoint)}).first;
        }
        if (name == "filesystem_size_bytes")
            found->second.size = value;
        else
            found->second.available = value;
    } else if (name == "network_receive_bytes_total" || name == "network_transmit_bytes_total") {
        // Kept per device so that rate_of() can leave out an interface missing from the earlier
        // reading and notice the restart of a single counter.
        const std::string_view device = label("device");
        if (!counted_interface(device) || !std::isfinite(value)) return;
        (name == "network_receive_bytes_total" ? received_ : sent_)[std::string(device)] = value;
    } else if (name == "hwmon_temp_celsius" || name == "thermal_zone_temp") {
        if (plausible_temperature(value)) keep_highest(temperature_, value);
    } else if (name == "boot_time_seconds") {
        boot_time_ = value;
    } else if (name == "time_seconds") {
        now_ = value;
    }
}

MachineReading NodeSeries::finish(std::int64_t at_ms) const {
    MachineReading reading;
    reading.at_ms = at_ms;
    reading.cpu_total = cpu_total_;
    reading.cpu_idle = cpu_idle_;
    if (memory_total_ && *memory_total_ > 0) {
        std::optional<double> available = memory_available_;
        // Kernels before 3.14 have no MemAvailable.
        if (!available && memory_free_) available = *memory_free_ + buffers_.value_or(0) + cached_.value_or(0);
        // Without MemAvailable, 1 GB free, 0.5 GB of buffers and 2.5 GB cached count as 4 GB
        // available, which makes 75 percent used of 16 GB. Missing buffers or cache count as 0.
        if (available) reading.memory_percent = clamp_percent(100.0 * (1.0 - *available / *memory_total_));
    }
    // The root file system, else the largest.
    const FileSystem* shown = nullptr;
    // A size of zero or less is passed over before it can be divided by. The search ends at a
    // usable "/" whatever its size; without one, a 500 GB volume wins over a 100 GB one.
    for (const auto& [mountpoint, file_system] : file_systems_) {
        if (file_system.size <= 0 || file_system.available < 0) continue;
        if (mountpoint == "/") {
            shown = &file_system;
            break;
        }
        if (shown == nullptr || file_system.size > shown->size) shown = &file_system;
    }
    if (shown != nullptr) reading.disk_percent = clamp_percent(100.0 * (1.0 - shown->available / shown->size));
    reading.received = received_;
    reading.sent = sent_;
    reading.temperature = temperature_;
    if (boot_time_ && *boot_time_ > 0) {
        // The machine's own clock is preferred because its boot time is given by that clock too,
        // so a difference from the reader's clock does not matter. max() keeps a boot time ahead
        // of the clock from giving a negative uptime.
        const double now = now_.value_or(static_cast<double>(at_ms) / 1000.0);
        reading.uptime_seconds = std::max(0.0, now - *boot_time_);
    }
    return reading;
}

MachineReading reading_from_exposition(const Exposition& page, std::int64_t at_ms) {
    NodeSeries series;
    for (const ExpositionSample& sample : page.samples()) {
        if (!NodeSeries::wanted(sample.name)) continue;
        series.add(sample.name, sample.value, [&](std::string_view name) { return page.label(sample, name); });
    }
    return series.finish(at_ms);
}

// Reads "3 days, 4:05:06" as 3 * 86400 + 4 * 3600 + 5 * 60 + 6 = 273906 seconds; the part up to
// the comma is optional. The word after the number is not looked at, so "1 day" works too. Fewer
// than three clock parts, as in "4:05", give no value.
std::optional<double> uptime_from_text(std::string_view text) {
    double days = 0;
    if (auto comma = text.find(','); comma != std::string_view::npos) {
        const std::string_view head = text.substr(0, comma);
        auto space = head.find(' ');
        if (space == std::string_view::npos || !read_exposition_number(head.substr(0, space), days))
            return std::nullopt;
        text.remove_prefix(comma + 1);
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    }
    double parts[3] = {0, 0, 0};
    int count = 0;
    while (count < 3) {
        auto colon = text.find(':');
        std::string_view part = text.substr(0, colon);
        // Seconds may carry a fraction ("0:00:10.52").
        if (!read_exposition_number(part, parts[count])) return std::nullopt;
        ++count;
        if (colon == std::string_view::npos) break;
        text.remove_prefix(colon + 1);
    }
    if (count != 3) return std::nullopt;
    return days * 86400 + parts[0] * 3600 + parts[1] * 60 + parts[2];
}

// A plugin that is absent or has another shape leaves its figure empty. Percentages are taken as
// Glances gives them and clamped, so the CPU needs no earlier reading.
MachineReading reading_from_glances(const nlohmann::json& plugins, std::int64_t at_ms) {
    MachineReading reading;
    reading.at_ms = at_ms;
    if (const nlohmann::json* cpu = member(plugins, "cpu")) {
        if (auto total = number(*cpu, "total")) reading.cpu_percent = clamp_percent(*total);
    }
    if (const nlohmann::json* memory = member(plugins, "mem")) {
        if (auto percent = number(*memory, "percent")) reading.memory_percent = clamp_percent(*percent);
    }
    if (const nlohmann::json* file_systems = member(plugins, "fs"); file_systems && file_systems->is_array()) {
        const nlohmann::json* shown = nullptr;
        for (const auto& file_system : *file_systems) {
            // Entries without both numbers are dropped here, which is what lets the lines below
            // dereference number() unchecked.
            if (!number(file_system, "size") || !number(file_system, "percent")) continue;
            if (text(file_system, "mnt_point") == "/") {
                shown = &file_system;
                break;
            }
            if (shown == nullptr || *number(file_system, "size") > *number(*shown, "size")) shown = &file_system;
        }
        if (shown != nullptr) reading.disk_percent = clamp_percent(*number(*shown, "percent"));
    }
    if (const nlohmann::json* interfaces = member(plugins, "network"); interfaces && interfaces->is_array()) {
        double in = 0, out = 0;
        bool rates = false;
        for (const auto& interface : *interfaces) {
            if (!counted_interface(text(interface, "interface_name"))) continue;
            // Version 4 gives rates; version 3 the bytes since its last update, and cumulative totals.
            auto in_rate = number(interface, "bytes_recv_rate_per_sec");
            auto out_rate = number(interface, "bytes_sent_rate_per_sec");
            if (in_rate && out_rate) {
                in += *in_rate;
                out += *out_rate;
                rates = true;
                continue;
            }
            // An interface without both rates is kept as counters, which machine_figures() uses
            // when the reading has no rates of its own.
            const std::string name = text(interface, "interface_name");
            if (auto total = number(interface, "cumulative_rx")) reading.received[name] = *total;
            if (auto total = number(interface, "cumulative_tx")) reading.sent[name] = *total;
            if (auto total = number(interface, "bytes_recv")) reading.received[name] = *total;
            if (auto total = number(interface, "bytes_sent")) reading.sent[name] = *total;
        }
        // The rates stay empty unless an interface gave them; a 0 here would stop
        // machine_figures() from using the counters.
        if (rates) {
            reading.receive_rate = in;
            reading.send_rate = out;
        }
    }
    if (const nlohmann::json* sensors = member(plugins, "sensors"); sensors && sensors->is_array()) {
        for (const auto& sensor : *sensors) {
            const std::string type = text(sensor, "type");
            const std::string unit = text(sensor, "unit");
            if (!type.starts_with("temperature") && unit != "C") continue;
            if (auto value = number(sensor, "value"); value && plausible_temperature(*value)) {
                keep_highest(reading.temperature, *value);
            }
        }
    }
    if (const nlohmann::json* uptime = member(plugins, "uptime")) {
        if (uptime->is_string())
            reading.uptime_seconds = uptime_from_text(uptime->get<std::string>());
        else if (uptime->is_number())
            reading.uptime_seconds = uptime->get<double>();
    }
    return reading;
}

// Checks the envelope first, then feeds the well-formed entries to NodeSeries as if they were
// lines of an exporter's page. An empty result is a failure, not an empty reading: the server
// answered but has nothing on the instance.
Result<MachineReading> reading_from_prometheus(const nlohmann::json& answer, std::int64_t at_ms) {
    using Reading = Result<MachineReading>;
    if (text(answer, "status") != "success") {
        const std::string error = text(answer, "error");
        return Reading::fail(error.empty() ? tr("Risposta di Prometheus non valida") : "Prometheus: " + error);
    }
    const nlohmann::json* data = member(answer, "data");
    const nlohmann::json* result = data ? member(*data, "result") : nullptr;
    if (result == nullptr || !result->is_array()) return Reading::fail(tr("Risposta di Prometheus non valida"));
    if (result->empty()) return Reading::fail(tr("Prometheus non ha dati di questa istanza"));
    NodeSeries series;
    // The newest sample time in seconds: 1700000000.5 becomes 1700000000500 ms. It stays 0 when no
    // used entry has a numeric time, and then at_ms is taken.
    double latest = 0;
    for (const auto& entry : *result) {
        const nlohmann::json* metric = member(entry, "metric");
        const nlohmann::json* value = member(entry, "value");
        if (metric == nullptr || value == nullptr || !value->is_array() || value->size() != 2) continue;
        double sample = 0;
        // Prometheus sends sample values as strings, which can express the NaN and infinities that
        // JSON numbers cannot.
        if (!(*value)[1].is_string() || !read_exposition_number((*value)[1].get_ref<const std::string&>(), sample)) {
            continue;
        }
        if ((*value)[0].is_number()) latest = std::max(latest, (*value)[0].get<double>());
        const std::string name = text(*metric, "__name__");
        series.add(name, sample, [&](std::string_view label) -> std::string_view {
            const nlohmann::json* found = member(*metric, label);
            return found != nullptr && found->is_string() ? std::string_view(found->get_ref<const std::string&>())
                                                          : std::string_view{};
        });
    }
    // Rates are worked out over the server's own sample times, not over when it was asked.
    return Reading::ok(series.finish(latest > 0 ? static_cast<std::int64_t>(latest * 1000) : at_ms));
}

// Values that are not strings are skipped, and an empty list is a success: the server answered but
// has no matching instances.
Result<std::vector<std::string>> instances_from_prometheus(const nlohmann::json& answer) {
    using Instances = Result<std::vector<std::string>>;
    const nlohmann::json* data = member(answer, "data");
    if (text(answer, "status") != "success" || data == nullptr || !data->is_array()) {
        return Instances::fail(tr("Risposta di Prometheus non valida"));
    }
    std::vector<std::string> instances;
    for (const auto& value : *data) {
        if (value.is_string()) instances.push_back(value.get<std::string>());
    }
    std::sort(instances.begin(), instances.end());
    return Instances::ok(std::move(instances));
}

}  // namespace quenzar
