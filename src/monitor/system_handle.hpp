#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

// CPU and memory: /proc/stat, /proc/cpuinfo and /proc/meminfo. Keeps the previous CPU
// time counters so usage covers the time since the previous refresh.
class SystemHandle {
public:
    static Result<SystemHandle> open(const StatsSource& source);

    // Usage since the previous refresh; 0 when no CPU time passed in between. A failed
    // read keeps the previous figures.
    void refresh_cpu();
    void refresh_memory();

    float cpu_usage() const { return cpu_usage_; }
    // The model name of the first CPU listed, when there is one.
    const std::optional<std::string>& first_cpu_model() const { return first_cpu_model_; }
    const MemoryFigures& memory() const { return memory_; }

private:
    struct CpuTimes {
        std::uint64_t busy = 0;
        std::uint64_t idle = 0;
    };

    Result<CpuTimes> read_cpu_times() const;
    Result<MemoryFigures> read_memory() const;

    KernelFile stat_;
    KernelFile meminfo_;
    CpuTimes previous_;
    float cpu_usage_ = 0;
    std::optional<std::string> first_cpu_model_;
    MemoryFigures memory_;
};

}  // namespace quenzar
