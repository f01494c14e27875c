#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "monitor/stats_source.hpp"

namespace quenzar {

struct Disk {
    std::string mount_point;
    std::uint64_t total = 0;
    std::uint64_t available = 0;
};

// The mounted file systems that hold the user's storage, each counted once.
class DiskList {
public:
    static Result<DiskList> open(const StatsSource& source);

    // Re-reads the mount table and every disk's space; a failed read of the table keeps
    // the previous list.
    void refresh(const StatsSource& source);

    const std::vector<Disk>& disks() const { return disks_; }

private:
    static Result<std::vector<Disk>> read(const StatsSource& source);

    std::vector<Disk> disks_;
};

}  // namespace quenzar
