/*
 * Gathers the readings of all the sources into one SystemStats per snapshot. Creation opens the
 * sources in turn and fails if the CPU and memory files, the disks or the interfaces cannot be
 * opened, while a GPU list is optional. Each snapshot first refreshes the sources, then derives
 * totals and picks the one network interface to show. The default interface and the link kinds are
 * remembered between snapshots and renewed when the routes change.
 */
#include "monitor/system_monitor.hpp"

#include <utility>

#include "common/utf8.hpp"
#include "monitor/kernel_files.hpp"

namespace quenzar {

namespace {

// Lowers ASCII letters by hand, independent of the locale, and compares the whole name: "LO"
// matches, "lo1" does not.
bool is_loopback_name(const std::string& name) {
    std::string lowered = name;
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered == "lo" || lowered == "lo0";
}

// The pointer leads into `item` and lasts as long as its address list is unchanged. Null means the
// interface has nothing to show as its address.
const IpAddress* first_outside_loopback(const NetworkInterface& item) {
    for (const auto& address : item.addresses) {
        if (!address.is_loopback()) return &address;
    }
    return nullptr;
}

}  // namespace

// Picks the preferred interface if it qualifies, otherwise the one with the most bytes received
// and sent together. Empty when no interface has an address outside loopback.
std::optional<NetworkStats> choose_network(const std::vector<NetworkInterface>& interfaces,
                                           const std::optional<std::string>& preferred) {
    const NetworkInterface* chosen = nullptr;
    std::string chosen_name;
    std::uint64_t chosen_key = 0;
    for (const auto& item : interfaces) {
        std::string name = to_utf8_lossy(item.name);
        // Tested before the preference, so a preferred interface without a usable address is
        // passed over and traffic decides.
        if (is_loopback_name(name) || first_outside_loopback(item) == nullptr) continue;
        // Compares the raw name, as the UTF-8 conversion may have altered the displayed one.
        if (preferred && item.name == *preferred) {
            chosen = &item;
            chosen_name = std::move(name);
            break;
        }
        const std::uint64_t key = saturating_add(item.received_since, item.transmitted_since);
        // On equal traffic the later interface wins: sums of 500, 900 and 900 choose the third. An
        // interface with no traffic can still be chosen.
        if (chosen == nullptr || key >= chosen_key) {
            chosen = &item;
            chosen_key = key;
            chosen_name = std::move(name);
        }
    }
    if (chosen == nullptr) return std::nullopt;
    NetworkStats network;
    network.interface_name = std::move(chosen_name);
    // Cannot be null here: interfaces without such an address were skipped in the loop.
    network.ip = first_outside_loopback(*chosen)->text_with_prefix();
    network.mac = hardware_address_text(chosen->hardware);
    network.received_per_second = chosen->received_per_second;
    network.transmitted_per_second = chosen->transmitted_per_second;
    network.total_received = chosen->total_received;
    network.total_transmitted = chosen->total_transmitted;
    return network;
}

// The route events come from the member source_, because the parameter has been moved from by
// then. source_ must therefore be initialised before route_events_.
SystemMonitor::SystemMonitor(StatsSource source, SystemHandle system, DiskList disks, InterfaceTable networks,
                             std::optional<GpuList> gpus, SensorList sensors, PowerSupplyList power)
    : source_(std::move(source)),
      system_(std::move(system)),
      disks_(std::move(disks)),
      networks_(std::move(networks)),
      gpus_(std::move(gpus)),
      sensors_(std::move(sensors)),
      power_(std::move(power)),
      route_events_(source_.calls().route_events()) {}

Result<std::unique_ptr<SystemMonitor>> SystemMonitor::create(const std::filesystem::path& root,
                                                             std::unique_ptr<SystemCalls> calls,
                                                             std::shared_ptr<WirelessSource> wireless) {
    using Created = Result<std::unique_ptr<SystemMonitor>>;
    // Each open() below borrows the source, so it is moved into the monitor only after the last of
    // them.
    StatsSource source(root, std::move(calls));
    auto system = SystemHandle::open(source);
    if (!system) return Created::fail(system.error());
    auto disks = DiskList::open(source);
    if (!disks) return Created::fail(disks.error());
    auto networks = InterfaceTable::open(source);
    if (!networks) return Created::fail(networks.error());
    auto gpus = GpuList::open(source);
    std::optional<GpuList> gpu_list;
    // A failure here is not passed on: the list stays empty and snapshots carry no GPU figures.
    if (gpus) gpu_list = std::move(gpus).value();
    SensorList sensors = SensorList::open(source);
    PowerSupplyList power = PowerSupplyList::open(source);
    auto monitor = std::unique_ptr<SystemMonitor>(
        new SystemMonitor(std::move(source), std::move(system).value(), std::move(disks).value(),
                          std::move(networks).value(), std::move(gpu_list), std::move(sensors), std::move(power)));
    // May be null, in which case snapshots leave out the wireless part.
    monitor->wireless_ = std::move(wireless);
    return Created::ok(std::move(monitor));
}

Result<std::unique_ptr<SystemMonitor>> SystemMonitor::create(const std::filesystem::path& root,
                                                             std::shared_ptr<WirelessSource> wireless) {
    return create(root, make_kernel_calls(), std::move(wireless));
}

// The refreshes come first because the getters further down return stored figures. CPU usage
// covers the time since the previous snapshot, so the interval between calls sets what it averages
// over.
SystemStats SystemMonitor::snapshot() {
    system_.refresh_cpu();
    system_.refresh_memory();
    disks_.refresh(source_);
    networks_.refresh(source_);
    if (gpus_) gpus_->refresh(source_);
    sensors_.refresh();
    power_.refresh();

    SystemStats stats;
    std::uint64_t total = 0;
    std::uint64_t available = 0;
    for (const auto& disk : disks_.disks()) {
        total = saturating_add(total, disk.total);
        available = saturating_add(available, disk.available);
    }
    stats.disk_total = total;
    // Subtraction stops at zero, so an available sum above the total gives 0 used instead of
    // wrapping around.
    stats.disk_used = saturating_sub(total, available);

    if (gpus_ && !gpus_->gpus().empty()) {
        const Gpu& first = gpus_->gpus().front();
        stats.gpu = GpuStats{first.name.value_or("GPU"), first.usage, first.used_memory, first.total_memory};
    }

    // The route notifications that arrived since the last sample: nothing is asked of the kernel.
    if (route_events_) {
        // Datagrams are applied in the order received, since a later one may undo an earlier one.
        for (const auto& datagram : route_events_->take()) routes_.apply(datagram);
        if (routes_.take_changed()) {
            default_interface_ = routes_.default_interface();
            // Kinds are classified with the help of the routes, so a change there makes the
            // remembered ones out of date.
            kinds_.clear();
        }
    }
    stats.network = choose_network(networks_.interfaces(), default_interface_);
    if (stats.network) {
        const auto& name = stats.network->interface_name;
        // Each name is classified once and then looked up until the routes change again.
        auto kind = kinds_.find(name);
        if (kind == kinds_.end()) {
            kind = kinds_.emplace(name, classify_link(source_.path("/sys/class/net"), name, routes_)).first;
        }
        stats.network->kind = link_kind_text(kind->second);
    }
    // Only a Wi-Fi link is followed, so nothing is asked about any other.
    if (wireless_) {
        const bool wifi = stats.network && stats.network->kind == link_kind_text(LinkKind::wifi);
        // Called in each snapshot, also with no name, so that following stops when the chosen link
        // is no longer Wi-Fi. It comes before current(), which is asked only for a Wi-Fi link.
        wireless_->follow(wifi ? std::optional<std::string>(stats.network->interface_name) : std::nullopt);
        if (wifi) stats.network->wireless = wireless_->current();
    }

    stats.cpu_usage = system_.cpu_usage();
    stats.cpu_name = system_.first_cpu_model().value_or("CPU");
    const MemoryFigures& memory = system_.memory();
    stats.memory_total = memory.total;
    // Memory the kernel can reclaim counts as available, not used: 16 GiB in total with 10
    // available shows 6 used.
    stats.memory_used = saturating_sub(memory.total, memory.available);
    stats.swap_total = memory.swap_total;
    stats.swap_used = saturating_sub(memory.swap_total, memory.swap_free);

    stats.operating_system = source_.os_description().value_or("linux");
    stats.core_usage = system_.core_usage();
    // Unlike the stored CPU figures, this reads files and moves on to the next policies, so a
    // second call would advance the rotation again.
    stats.cpu_frequency_mhz = system_.read_frequency();
    stats.temperatures = sensors_.temperatures();
    stats.fans = sensors_.fans();
    stats.battery = power_.battery();
    return stats;
}

}  // namespace quenzar
