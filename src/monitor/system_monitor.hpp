#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "monitor/disk_list.hpp"
#include "monitor/gpu_list.hpp"
#include "monitor/interface_table.hpp"
#include "monitor/power_supply.hpp"
#include "monitor/route_table.hpp"
#include "monitor/sampler.hpp"
#include "monitor/sensor_list.hpp"
#include "monitor/stats_source.hpp"
#include "monitor/system_handle.hpp"
#include "monitor/system_stats.hpp"
#include "monitor/wireless_source.hpp"

namespace quenzar {

// Owns the statistics handles and turns one refresh of them into a SystemStats. The
// handles keep the previous counter readings, so CPU usage and traffic cover the time
// between two samples.
class SystemMonitor final : public Sampler {
public:
    // Opens the system handle, the disk list, the interface table, the GPU list, the
    // sensors and the batteries, in that order. The first three must open: their error
    // text is the failure. Without a GPU list the sampler works on and reports no GPU for
    // the whole run; sensors and batteries are those found at the start. `wireless`, when
    // given, names the network and its signal while the shown link is Wi-Fi.
    static Result<std::unique_ptr<SystemMonitor>> create(const std::filesystem::path& root,
                                                         std::unique_ptr<SystemCalls> calls,
                                                         std::shared_ptr<WirelessSource> wireless = nullptr);
    // The running system under `root` ("/" for the real one), through the kernel's calls.
    static Result<std::unique_ptr<SystemMonitor>> create(const std::filesystem::path& root,
                                                         std::shared_ptr<WirelessSource> wireless = nullptr);

    SystemStats snapshot() override;

private:
    SystemMonitor(StatsSource source, SystemHandle system, DiskList disks, InterfaceTable networks,
                  std::optional<GpuList> gpus, SensorList sensors, PowerSupplyList power);

    StatsSource source_;
    SystemHandle system_;
    DiskList disks_;
    InterfaceTable networks_;
    std::optional<GpuList> gpus_;
    SensorList sensors_;
    PowerSupplyList power_;
    std::unique_ptr<RouteEvents> route_events_;
    RouteTable routes_;
    std::optional<std::string> default_interface_;
    std::map<std::string, LinkKind> kinds_;  // of the interfaces shown since the routes last changed
    std::shared_ptr<WirelessSource> wireless_;
};

// The interface of the default route (`preferred`) when it is listed with an address outside
// loopback; else the one with the most traffic since the previous refresh, skipping loopback
// names ("lo", "lo0" in any case) and interfaces without a non-loopback address; ties go
// to the one visited last. Empty when none qualifies.
std::optional<NetworkStats> choose_network(const std::vector<NetworkInterface>& interfaces,
                                           const std::optional<std::string>& preferred = std::nullopt);

}  // namespace quenzar
