/*
 * Keeps a snapshot of the network interfaces and works out their traffic by comparing each reading
 * of the kernel's counter table with the one before. An update reads the counters, asks for the
 * addresses, takes the time, and builds a new list in which each interface is matched by name with
 * its earlier entry. The list and its time stamp are replaced together at the end, so an update
 * that fails early changes neither. Opening does the first update, which gives totals but no
 * traffic.
 */
#include "monitor/interface_table.hpp"

#include <limits>
#include <string_view>
#include <unordered_map>

#include "monitor/kernel_files.hpp"

namespace quenzar {

namespace {

// Bytes in `elapsed`, scaled to one second and rounded.
std::uint64_t per_second(std::uint64_t bytes, std::chrono::nanoseconds elapsed) {
    // Also keeps the division below from seeing a zero or negative time.
    if (elapsed.count() <= 0 || bytes == 0) return 0;
    __extension__ typedef unsigned __int128 Wide;  // bytes times 10^9 overflows 64 bits
    const Wide ns = static_cast<Wide>(elapsed.count());
    // Adding half the divisor rounds to the nearest whole: 5 bytes in 2 seconds is 2.5 and gives
    // 3.
    const Wide rate = (static_cast<Wide>(bytes) * 1'000'000'000u + ns / 2) / ns;
    constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
    return rate > kLargest ? kLargest : static_cast<std::uint64_t>(rate);
}

struct Counters {
    std::string name;
    std::uint64_t received = 0;
    std::uint64_t transmitted = 0;
};

// /proc/net/dev: two heading lines, then "<name>: <8 receive figures> <8 transmit
// figures>", bytes first in each group. Interface names cannot contain ':' or spaces.
std::vector<Counters> parse_counters(std::string_view contents) {
    std::vector<Counters> table;
    while (!contents.empty()) {
        const std::string_view line = next_line(contents);
        const auto colon = line.find(':');
        // The two heading lines contain no colon and are dropped here.
        if (colon == std::string_view::npos) continue;
        const std::string_view name = trim(line.substr(0, colon));
        if (name.empty()) continue;
        std::string_view rest = line.substr(colon + 1);
        // Nine figures reach just far enough: index 0 is the received bytes, indexes 1 to 7 the
        // other receive figures, and index 8 the transmitted bytes. A line that breaks off or
        // holds a non-number before that is left out whole.
        std::uint64_t figures[9] = {};
        std::size_t count = 0;
        while (count < 9) {
            rest = trim(rest);
            if (rest.empty()) break;
            const auto space = rest.find_first_of(" \t");
            const auto value = parse_unsigned(rest.substr(0, space));
            if (!value) break;
            figures[count++] = *value;
            rest = space == std::string_view::npos ? std::string_view() : rest.substr(space);
        }
        if (count < 9) continue;
        table.push_back(Counters{std::string(name), figures[0], figures[8]});
    }
    return table;
}

}  // namespace

Result<InterfaceTable> InterfaceTable::open(const StatsSource& source) {
    InterfaceTable table;
    const std::string path = source.path("/proc/net/dev");
    if (const int error = table.counters_.open(path); error != 0) {
        return Result<InterfaceTable>::fail(read_failure(path, error));
    }
    if (auto status = table.update(source, true); !status) return Result<InterfaceTable>::fail(status.error());
    return Result<InterfaceTable>::ok(std::move(table));
}

// After a failed update the old time stamp stays too, so the next successful one divides by the
// full time since the last good reading and its rates remain right.
void InterfaceTable::refresh(const StatsSource& source) {
    update(source, false);
}

Status InterfaceTable::update(const StatsSource& source, bool addresses_required) {
    // One kernel table holds every interface of this process's network namespace with the
    // same rx_bytes and tx_bytes counters /sys/class/net shows one file at a time.
    std::string contents;
    if (const int error = counters_.read_all(contents); error != 0) {
        return Status::fail(read_failure(counters_.path(), error));
    }
    auto addresses = source.calls().interface_addresses();
    // Missing addresses make opening fail, but a later refresh goes on with the new counters and
    // the addresses it already had.
    if (!addresses && addresses_required) return Status::fail(addresses.error());

    const std::chrono::nanoseconds now = source.calls().monotonic_now();
    const std::chrono::nanoseconds elapsed = now - refreshed_at_;

    // The keys and pointers refer into `interfaces_`, which must therefore stay untouched until
    // the new list is complete.
    std::unordered_map<std::string_view, const NetworkInterface*> previous;
    for (const auto& item : interfaces_) previous.emplace(item.name, &item);

    std::vector<NetworkInterface> current;
    for (auto& counters : parse_counters(contents)) {
        NetworkInterface item;
        item.name = std::move(counters.name);
        item.total_received = counters.received;
        item.total_transmitted = counters.transmitted;
        const auto before = previous.find(item.name);
        // A new interface has no earlier reading, so no traffic yet.
        if (before != previous.end()) {
            // With totals of 1500 before and 4500 now, 2 seconds apart, 3000 bytes were received
            // since, or 1500 per second.
            const NetworkInterface& old = *before->second;
            // A counter that went backwards (the interface was reset) counts as no traffic.
            item.received_since = saturating_sub(item.total_received, old.total_received);
            item.transmitted_since = saturating_sub(item.total_transmitted, old.total_transmitted);
            item.received_per_second = per_second(item.received_since, elapsed);
            item.transmitted_per_second = per_second(item.transmitted_since, elapsed);
        }
        if (addresses) {
            for (const auto& link : addresses.value()) {
                // An interface that the address lookup does not mention keeps an empty address
                // list and no hardware address.
                if (link.interface_name != item.name) continue;
                item.addresses = link.addresses;
                item.hardware = link.hardware;
                break;
            }
        } else if (before != previous.end()) {
            // The lookup failed this time, so the last known addresses are carried over. An
            // interface that is new in this round has none yet.
            item.addresses = before->second->addresses;
            item.hardware = before->second->hardware;
        }
        current.push_back(std::move(item));
    }
    interfaces_ = std::move(current);
    refreshed_at_ = now;
    return ok_status();
}

std::string hardware_address_text(const std::optional<HardwareAddress>& hardware) {
    static constexpr char kHex[] = "0123456789abcdef";
    const HardwareAddress bytes = hardware.value_or(HardwareAddress{});
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) text.push_back(':');
        // The high four bits come first: a byte of 0x4f is written as "4f", and 0x0a keeps its
        // leading zero.
        text.push_back(kHex[bytes[i] >> 4]);
        text.push_back(kHex[bytes[i] & 0xF]);
    }
    return text;
}

}  // namespace quenzar
