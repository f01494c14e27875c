#include "monitor/interface_table.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <unordered_map>

#include "monitor/kernel_files.hpp"

namespace quenzar {

namespace {

std::optional<std::uint64_t> read_counter(const std::string& path, std::string& buffer) {
    if (read_file_start(path, 64, buffer) != 0) return std::nullopt;
    return parse_unsigned(buffer);
}

// Bytes in `elapsed`, scaled to one second and rounded.
std::uint64_t per_second(std::uint64_t bytes, std::chrono::nanoseconds elapsed) {
    if (elapsed.count() <= 0 || bytes == 0) return 0;
    __extension__ typedef unsigned __int128 Wide;  // bytes times 10^9 overflows 64 bits
    const Wide ns = static_cast<Wide>(elapsed.count());
    const Wide rate = (static_cast<Wide>(bytes) * 1'000'000'000u + ns / 2) / ns;
    return rate > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(rate);
}

}  // namespace

Result<InterfaceTable> InterfaceTable::open(const StatsSource& source) {
    InterfaceTable table;
    if (auto status = table.update(source, true); !status) return Result<InterfaceTable>::fail(status.error());
    return Result<InterfaceTable>::ok(std::move(table));
}

void InterfaceTable::refresh(const StatsSource& source) {
    update(source, false);
}

Status InterfaceTable::update(const StatsSource& source, bool addresses_required) {
    const std::string directory = source.path("/sys/class/net");
    auto names = list_directory(directory, true);
    if (!names) return Status::fail(names.error());
    auto addresses = source.calls().interface_addresses();
    if (!addresses && addresses_required) return Status::fail(addresses.error());

    std::vector<std::string> sorted = std::move(names).value();
    std::sort(sorted.begin(), sorted.end());
    const std::chrono::nanoseconds now = source.calls().monotonic_now();
    const std::chrono::nanoseconds elapsed = now - refreshed_at_;

    std::unordered_map<std::string_view, const NetworkInterface*> previous;
    for (const auto& item : interfaces_) previous.emplace(item.name, &item);

    std::vector<NetworkInterface> current;
    current.reserve(sorted.size());
    std::string buffer;
    for (auto& name : sorted) {
        NetworkInterface item;
        item.name = std::move(name);
        const auto before = previous.find(item.name);
        const NetworkInterface* old = before == previous.end() ? nullptr : before->second;

        const std::string statistics = directory + "/" + item.name + "/statistics/";
        const auto received = read_counter(statistics + "rx_bytes", buffer);
        const auto transmitted = read_counter(statistics + "tx_bytes", buffer);
        item.total_received = received ? *received : old != nullptr ? old->total_received : 0;
        item.total_transmitted = transmitted ? *transmitted : old != nullptr ? old->total_transmitted : 0;
        // A new interface has no previous reading, so no traffic yet.
        if (old != nullptr) {
            // A counter that went backwards (the interface was reset) counts as no traffic.
            item.received_since = saturating_sub(item.total_received, old->total_received);
            item.transmitted_since = saturating_sub(item.total_transmitted, old->total_transmitted);
            item.received_per_second = per_second(item.received_since, elapsed);
            item.transmitted_per_second = per_second(item.transmitted_since, elapsed);
        }

        if (addresses) {
            for (const auto& address : addresses.value()) {
                if (address.interface_name == item.name) item.addresses.push_back(address.address);
            }
        } else if (old != nullptr) {
            item.addresses = old->addresses;
        }
        current.push_back(std::move(item));
    }
    interfaces_ = std::move(current);
    refreshed_at_ = now;
    return ok_status();
}

std::string hardware_address(const StatsSource& source, const std::string& interface_name) {
    std::string contents;
    std::string text;
    if (read_file_start(source.path("/sys/class/net/" + interface_name + "/address"), 256, contents) == 0) {
        const std::string_view value = trim(contents);
        // Exactly six two-digit groups; other link types (tunnels, InfiniBand) do not fit.
        if (value.size() == 17) {
            bool valid = true;
            for (std::size_t i = 0; i < value.size(); ++i) {
                const char c = value[i];
                if (i % 3 == 2) {
                    valid = valid && c == ':';
                } else {
                    valid = valid && std::isxdigit(static_cast<unsigned char>(c));
                    text.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
                }
                if (i % 3 == 2) text.push_back(':');
            }
            if (valid) return text;
        }
    }
    return "00:00:00:00:00:00";
}

}  // namespace quenzar
