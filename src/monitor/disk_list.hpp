#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "monitor/kernel_files.hpp"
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

    // Follows the mount table and reads every disk's space afresh. A failed read of the
    // table keeps the previous list of mounts.
    void refresh(const StatsSource& source);

    const std::vector<Disk>& disks() const { return disks_; }

    struct Mount {
        std::string identity;     // the file system, however often it is mounted
        std::string mount_point;  // as the mount table names it
    };

private:
    Status read_mounts();
    void measure(const StatsSource& source);

    KernelFile mount_table_;
    // The storage mounts of the table's last reading: the kernel tells when it changes.
    std::vector<Mount> mounts_;
    bool mounts_stale_ = false;
    std::vector<Disk> disks_;
};

}  // namespace quenzar
