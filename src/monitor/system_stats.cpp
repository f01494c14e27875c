/*
 * Turns one resource sample into a single line of JSON by appending to one string from start to
 * end. to_json writes the outer object and passes nested parts to the writers above it, through
 * append_optional for parts that may be absent and append_array for lists; both take the element's
 * writer as an argument. The writers return nothing and look at no earlier output, so the order of
 * calls is the order of the text. Commas between keys come from append_key, which is why an
 * object's opening key passes true.
 */
#include "monitor/system_stats.hpp"

#include <charconv>
#include <cmath>

#include "common/json_text.hpp"
#include "common/utf8.hpp"

namespace quenzar {

namespace {

// Names come from the kernel as bytes: repaired to UTF-8 first, so the escaping cannot fail.
void append_string(std::string& out, std::string_view raw) {
    (void)json_text::append_string(out, to_utf8_lossy(raw));
}

// The largest 64-bit value, 18446744073709551615, has 20 digits, so 24 characters always suffice
// and the error code needs no check. The text is not null-terminated, hence the append by range.
void append_unsigned(std::string& out, std::uint64_t value) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

// JSON has no NaN or infinity. Since the key is already written by now, null must stand in its
// place to keep the object valid.
void append_float(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    // The shortest text that reads back as the same single-precision value.
    char buffer[32];
    // Formatting as float matters: 0.1f gives 0.1, while widened to double it would give
    // 0.10000000149011612.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

// The key is copied without escaping, so it must be a plain literal with no quote, backslash or
// control character. With first left false, "usage" becomes a comma, the quoted key and a colon;
// passing true drops the comma.
void append_key(std::string& out, std::string_view key, bool first = false) {
    if (!first) out.push_back(',');
    out.push_back('"');
    out.append(key);
    out.append("\":");
}

// Absent and zero stay distinct: a usage of 0 is written as 0, a missing one as null.
template <typename T, typename Write>
void append_optional(std::string& out, const std::optional<T>& value, Write write) {
    if (value) {
        write(out, *value);
    } else {
        out.append("null");
    }
}

// The three figures are independent of each other, so a GPU known by name alone still yields an
// object, with null for usage and both memory sizes.
void append_gpu(std::string& out, const GpuStats& gpu) {
    out.push_back('{');
    append_key(out, "name", true);
    append_string(out, gpu.name);
    append_key(out, "usage");
    append_optional(out, gpu.usage, append_float);
    append_key(out, "usedMemory");
    append_optional(out, gpu.used_memory, append_unsigned);
    append_key(out, "totalMemory");
    append_optional(out, gpu.total_memory, append_unsigned);
    out.push_back('}');
}

void append_network(std::string& out, const NetworkStats& network) {
    out.push_back('{');
    append_key(out, "interface", true);
    append_string(out, network.interface_name);
    append_key(out, "ip");
    append_string(out, network.ip);
    append_key(out, "mac");
    append_string(out, network.mac);
    append_key(out, "receivedPerSecond");
    append_unsigned(out, network.received_per_second);
    append_key(out, "transmittedPerSecond");
    append_unsigned(out, network.transmitted_per_second);
    append_key(out, "totalReceived");
    append_unsigned(out, network.total_received);
    append_key(out, "totalTransmitted");
    append_unsigned(out, network.total_transmitted);
    append_key(out, "kind");
    append_string(out, network.kind);
    // ssid and signal are both drawn from the one optional, so they are null together or set
    // together. A hidden network shows as an empty ssid beside a number, which differs from null.
    append_key(out, "ssid");
    append_optional(out, network.wireless,
                    [](std::string& text, const WirelessSignal& wireless) { append_string(text, wireless.name); });
    append_key(out, "signal");
    append_optional(out, network.wireless, [](std::string& text, const WirelessSignal& wireless) {
        append_unsigned(text, wireless.strength);
    });
    out.push_back('}');
}

void append_temperature(std::string& out, const TemperatureReading& sensor) {
    out.push_back('{');
    append_key(out, "chip", true);
    append_string(out, sensor.chip);
    append_key(out, "label");
    append_string(out, sensor.label);
    append_key(out, "celsius");
    append_float(out, sensor.celsius);
    append_key(out, "critical");
    append_optional(out, sensor.critical, append_float);
    append_key(out, "cpu");
    out.append(sensor.processor ? "true" : "false");
    out.push_back('}');
}

void append_fan(std::string& out, const FanReading& fan) {
    out.push_back('{');
    append_key(out, "chip", true);
    append_string(out, fan.chip);
    append_key(out, "label");
    append_string(out, fan.label);
    append_key(out, "rpm");
    append_unsigned(out, fan.rpm);
    out.push_back('}');
}

// Without a default case, compilers that check switches over enums can point out an enumerator
// added later. A value that matches no case ends in "unknown" too. The returned view is of a
// literal and so outlives the call.
std::string_view state_name(BatteryState state) {
    switch (state) {
        case BatteryState::charging:
            return "charging";
        case BatteryState::discharging:
            return "discharging";
        case BatteryState::full:
            return "full";
        case BatteryState::not_charging:
            return "notCharging";
        case BatteryState::unknown:
            break;
    }
    return "unknown";
}

void append_battery(std::string& out, const BatteryStats& battery) {
    out.push_back('{');
    append_key(out, "percent", true);
    append_float(out, battery.percent);
    append_key(out, "state");
    append_string(out, state_name(battery.state));
    append_key(out, "secondsLeft");
    append_optional(out, battery.seconds_left, append_unsigned);
    out.push_back('}');
}

// An empty list becomes [] rather than null, so a reader can loop over it without a check. Two
// items 5 and 12 give [5,12].
template <typename T, typename Write>
void append_array(std::string& out, const std::vector<T>& items, Write write) {
    out.push_back('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out.push_back(',');
        write(out, items[i]);
    }
    out.push_back(']');
}

}  // namespace

std::string to_json(const SystemStats& stats) {
    std::string out;
    // An estimate to spare reallocations, not a limit. A core takes at most four characters, as in
    // "100,", and a temperature is counted as 96: 16 cores and 10 sensors reserve 1024 + 64 + 960
    // = 2048 bytes.
    out.reserve(1024 + stats.core_usage.size() * 4 + stats.temperatures.size() * 96);
    out.push_back('{');
    append_key(out, "cpuUsage", true);
    append_float(out, stats.cpu_usage);
    append_key(out, "cpuName");
    append_string(out, stats.cpu_name);
    append_key(out, "memoryUsed");
    append_unsigned(out, stats.memory_used);
    append_key(out, "memoryTotal");
    append_unsigned(out, stats.memory_total);
    append_key(out, "swapUsed");
    append_unsigned(out, stats.swap_used);
    append_key(out, "swapTotal");
    append_unsigned(out, stats.swap_total);
    append_key(out, "diskUsed");
    append_unsigned(out, stats.disk_used);
    append_key(out, "diskTotal");
    append_unsigned(out, stats.disk_total);
    append_key(out, "gpu");
    append_optional(out, stats.gpu, append_gpu);
    append_key(out, "network");
    append_optional(out, stats.network, append_network);
    append_key(out, "operatingSystem");
    append_string(out, stats.operating_system);
    append_key(out, "cpuCores");
    // The byte widens to 64 bits on the way, so 42 is written as the digits 42 and not as the
    // character with that code.
    append_array(out, stats.core_usage, [](std::string& text, std::uint8_t usage) { append_unsigned(text, usage); });
    append_key(out, "cpuFrequency");
    append_optional(out, stats.cpu_frequency_mhz, append_unsigned);
    append_key(out, "temperatures");
    append_array(out, stats.temperatures, append_temperature);
    append_key(out, "fans");
    append_array(out, stats.fans, append_fan);
    append_key(out, "battery");
    append_optional(out, stats.battery, append_battery);
    out.push_back('}');
    return out;
}

}  // namespace quenzar
