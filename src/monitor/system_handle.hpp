#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "monitor/kernel_files.hpp"
#include "monitor/stats_source.hpp"

namespace quenzar {

struct MemoryFigures {
    std::uint64_t total = 0;
    std::uint64_t available = 0;
    std::uint64_t swap_total = 0;
    std::uint64_t swap_free = 0;
};

// CPU and memory: /proc/stat, /proc/cpuinfo, /proc/meminfo and the cpufreq policies. Keeps
// the previous CPU time counters, of the whole and of each logical CPU, so usage covers the
// time since the previous refresh.
class SystemHandle {
public:
    static Result<SystemHandle> open(const StatsSource& source);

    // Usage since the previous refresh; 0 when no CPU time passed in between. A failed
    // read keeps the previous figures.
    void refresh_cpu();
    void refresh_memory();

    float cpu_usage() const { return cpu_usage_; }
    // Whole percent for each logical CPU online, in the kernel's order.
    const std::vector<std::uint8_t>& core_usage() const { return core_usage_; }
    // The mean current frequency of the cpufreq policies, in MHz; empty without cpufreq. Each
    // call reads four policies in turn, so on a large machine the figure follows a few seconds late.
    std::optional<std::uint32_t> read_frequency();
    // The model name of the first CPU listed, when there is one.
    const std::optional<std::string>& first_cpu_model() const { return first_cpu_model_; }
    const MemoryFigures& memory() const { return memory_; }

private:
    struct CpuTimes {
        std::uint64_t busy = 0;
        std::uint64_t idle = 0;
    };

    struct CoreTimes {
        unsigned number = 0;
        CpuTimes times;
    };

    // The sum over all CPUs, and each CPU's own line into `cores`.
    Result<CpuTimes> read_cpu_times(std::vector<CoreTimes>& cores);
    Result<MemoryFigures> read_memory() const;

    KernelFile stat_;
    KernelFile meminfo_;
    struct FrequencyPolicy {
        KernelFile file;
        std::optional<std::uint64_t> khz;
    };
    std::vector<FrequencyPolicy> frequency_policies_;
    std::size_t next_policy_ = 0;
    // How much of /proc/stat holds the CPU lines, with room for their counters to grow.
    std::size_t cpu_lines_bytes_ = 4096;
    std::string stat_text_;
    CpuTimes previous_;
    std::vector<CoreTimes> previous_cores_;
    std::vector<CoreTimes> cores_;
    float cpu_usage_ = 0;
    std::vector<std::uint8_t> core_usage_;
    std::optional<std::string> first_cpu_model_;
    MemoryFigures memory_;
};

}  // namespace quenzar
