#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"
#include "monitor/stats_source.hpp"

namespace quenzar {

struct Gpu {
    std::optional<std::string> name;
    std::optional<float> usage;
    std::optional<std::uint64_t> used_memory;
    std::optional<std::uint64_t> total_memory;
};

// The DRM cards of /sys/class/drm in card order, with the figures their drivers offer
// (amdgpu gives busy percent and video memory; others may give none).
class GpuList {
public:
    static Result<GpuList> open(const StatsSource& source);

    void refresh(const StatsSource& source);

    const std::vector<Gpu>& gpus() const { return gpus_; }

private:
    Status update(const StatsSource& source);
    const std::optional<std::string>& name_of(const StatsSource& source, const std::string& vendor,
                                              const std::string& device);

    std::vector<Gpu> gpus_;
    // Names by PCI vendor and device: looking one up reads the whole PCI ids database.
    std::unordered_map<std::string, std::optional<std::string>> names_;
};

}  // namespace quenzar
