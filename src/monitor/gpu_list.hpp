#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"
#include "monitor/kernel_files.hpp"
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

    // Adds new cards, drops vanished ones and reads every card's figures afresh.
    void refresh(const StatsSource& source);

    const std::vector<Gpu>& gpus() const { return gpus_; }

private:
    // A card's name and the attribute files it offers, kept open from the card's first
    // sight on.
    struct Card {
        std::string directory;  // "card0"
        unsigned number = 0;
        std::optional<std::string> name;
        KernelFile busy_percent;
        KernelFile vram_used;
        KernelFile vram_total;
        bool gone = false;  // an attribute stopped answering: look at the card anew
    };

    Status update(const StatsSource& source);
    std::optional<Card> open_card(const StatsSource& source, std::string directory, unsigned number);
    const std::optional<std::string>& name_of(const StatsSource& source, const std::string& vendor,
                                              const std::string& device);

    std::vector<Card> cards_;
    std::vector<Gpu> gpus_;
    // Names by PCI vendor and device: looking one up reads the whole PCI ids database.
    std::unordered_map<std::string, std::optional<std::string>> names_;
};

}  // namespace quenzar
