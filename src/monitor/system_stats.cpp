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

void append_unsigned(std::string& out, std::uint64_t value) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

void append_float(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    // The shortest text that reads back as the same single-precision value.
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

void append_key(std::string& out, std::string_view key, bool first = false) {
    if (!first) out.push_back(',');
    out.push_back('"');
    out.append(key);
    out.append("\":");
}

template <typename T, typename Write>
void append_optional(std::string& out, const std::optional<T>& value, Write write) {
    if (value) {
        write(out, *value);
    } else {
        out.append("null");
    }
}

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
    out.push_back('}');
}

}  // namespace

std::string to_json(const SystemStats& stats) {
    std::string out;
    out.reserve(512);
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
    out.push_back('}');
    return out;
}

}  // namespace quenzar
