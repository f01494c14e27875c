#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "monitor/power_supply.hpp"
#include "monitor/sensor_list.hpp"
#include "monitor/wireless_source.hpp"

namespace quenzar {

// Byte counts are in bytes; percentages are 0 to 100.
struct GpuStats {
    std::string name;
    std::optional<float> usage;
    std::optional<std::uint64_t> used_memory;
    std::optional<std::uint64_t> total_memory;
};

struct NetworkStats {
    std::string interface_name;
    std::string ip;   // address "/" prefix length
    std::string mac;  // six lower-case hex pairs joined by ":"
    std::uint64_t received_per_second = 0;
    std::uint64_t transmitted_per_second = 0;
    std::uint64_t total_received = 0;
    std::uint64_t total_transmitted = 0;
    std::string kind = "ethernet";                          // "ethernet", "wifi", "vpn" or "mobile"
    std::optional<WirelessSignal> wireless = std::nullopt;  // a Wi-Fi link's network, when known
};

// One resource sample, as the page receives it.
struct SystemStats {
    float cpu_usage = 0;
    std::string cpu_name;
    std::uint64_t memory_used = 0;
    std::uint64_t memory_total = 0;
    std::uint64_t swap_used = 0;
    std::uint64_t swap_total = 0;
    std::uint64_t disk_used = 0;
    std::uint64_t disk_total = 0;
    std::optional<GpuStats> gpu;
    std::optional<NetworkStats> network;
    std::string operating_system;
    std::vector<std::uint8_t> core_usage;  // whole percent per logical CPU
    std::optional<std::uint32_t> cpu_frequency_mhz;
    std::vector<TemperatureReading> temperatures;
    std::vector<FanReading> fans;
    std::optional<BatteryStats> battery;
};

// Compact JSON with every key present, in field order: absent parts and non-finite
// floats are null, floats take their shortest round-trip form, and invalid UTF-8 in a
// string becomes U+FFFD.
std::string to_json(const SystemStats& stats);

}  // namespace quenzar
