#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "monitor/kernel_files.hpp"
#include "monitor/stats_source.hpp"
#include "monitor/system_calls.hpp"

namespace quenzar {

struct NetworkInterface {
    std::string name;  // raw bytes, as the kernel names it
    std::vector<IpAddress> addresses;
    std::optional<HardwareAddress> hardware;
    std::uint64_t total_received = 0;
    std::uint64_t total_transmitted = 0;
    // Bytes since the previous refresh (never negative), and the same per second of the
    // time measured between the two refreshes.
    std::uint64_t received_since = 0;
    std::uint64_t transmitted_since = 0;
    std::uint64_t received_per_second = 0;
    std::uint64_t transmitted_per_second = 0;
};

// The network interfaces of /proc/net/dev with their cumulative byte counters and their
// addresses, in the kernel's order.
class InterfaceTable {
public:
    static Result<InterfaceTable> open(const StatsSource& source);

    // Adds new interfaces, drops vanished ones and measures every counter against the
    // previous refresh. A failed read keeps the previous figures.
    void refresh(const StatsSource& source);

    const std::vector<NetworkInterface>& interfaces() const { return interfaces_; }

private:
    Status update(const StatsSource& source, bool addresses_required);

    KernelFile counters_;
    std::vector<NetworkInterface> interfaces_;
    std::chrono::nanoseconds refreshed_at_{0};
};

// Six lower-case hex pairs joined by ":"; zeros when there is no address.
std::string hardware_address_text(const std::optional<HardwareAddress>& hardware);

}  // namespace quenzar
