#include "monitor/disk_list.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>

#include "monitor/kernel_files.hpp"

namespace quenzar {

namespace {

struct MountEntry {
    std::string_view device;  // "major:minor" of the file system
    std::string mount_point;
    std::string_view type;
    std::string_view source;
};

// Mount points in the table escape space, tab, newline and backslash as octal.
std::string unescape(std::string_view field) {
    std::string text;
    text.reserve(field.size());
    const auto octal = [&](std::size_t k) { return field[k] >= '0' && field[k] <= '7'; };
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            text.push_back(
                static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
            continue;
        }
        text.push_back(field[i]);
    }
    return text;
}

// One line of /proc/self/mountinfo:
// id parent major:minor root mount-point options [optional fields...] - type source super-options
bool parse_mount(std::string_view line, MountEntry& entry) {
    std::array<std::string_view, 6> head;
    std::size_t field = 0;
    std::size_t position = 0;
    const auto next = [&]() -> std::string_view {
        while (position < line.size() && line[position] == ' ') ++position;
        const std::size_t start = position;
        while (position < line.size() && line[position] != ' ') ++position;
        return line.substr(start, position - start);
    };
    for (; field < head.size(); ++field) {
        head[field] = next();
        if (head[field].empty()) return false;
    }
    std::string_view separator;
    do {
        separator = next();
        if (separator.empty()) return false;
    } while (separator != "-");
    entry.device = head[2];
    entry.mount_point = unescape(head[4]);
    entry.type = next();
    entry.source = next();
    return !entry.type.empty();
}

bool is_network_type(std::string_view type) {
    static constexpr std::array<std::string_view, 12> kNetwork = {
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph", "glusterfs", "9p", "davfs", "lustre",
    };
    return std::find(kNetwork.begin(), kNetwork.end(), type) != kNetwork.end();
}

// Storage is what sits on a block device (btrfs and bcachefs show an anonymous device
// number but a /dev source) or in a ZFS pool. Pseudo and memory file systems, overlays,
// FUSE mounts and network shares are not; neither are squashfs or erofs images such as
// snap packages, which are always full. Network shares are also never asked for their
// space: a stale one can hang statvfs.
bool counts_as_storage(const MountEntry& entry) {
    if (entry.type == "zfs") return true;
    if (entry.type == "squashfs" || entry.type == "erofs" || is_network_type(entry.type)) return false;
    if (entry.type == "fuse" || entry.type.substr(0, 5) == "fuse.") return false;
    return entry.source.substr(0, 5) == "/dev/";
}

// A file system is counted once however often it is mounted: bind mounts and btrfs
// subvolumes share the device number, ZFS datasets share their pool.
std::string identity(const MountEntry& entry) {
    if (entry.type == "zfs") return "zfs:" + std::string(entry.source.substr(0, entry.source.find('/')));
    return std::string(entry.device);
}

}  // namespace

Status DiskList::read_mounts() {
    std::string contents;
    if (const int error = mount_table_.read_all(contents); error != 0) {
        return Status::fail(read_failure(mount_table_.path(), error));
    }
    std::vector<Mount> mounts;
    std::string_view rest = contents;
    while (!rest.empty()) {
        const std::string_view line = next_line(rest);
        MountEntry entry;
        if (!parse_mount(line, entry) || !counts_as_storage(entry)) continue;
        mounts.push_back(Mount{identity(entry), std::move(entry.mount_point)});
    }
    mounts_ = std::move(mounts);
    return ok_status();
}

void DiskList::measure(const StatsSource& source) {
    std::vector<Disk> disks;
    std::unordered_set<std::string_view> seen;
    for (const auto& mount : mounts_) {
        if (seen.count(mount.identity) != 0) continue;
        // A mount that does not answer (unmounted meanwhile, no permission) is left out;
        // another mount of the same file system may still stand for it.
        const auto space = source.calls().file_system_space(source.path(mount.mount_point));
        if (!space) continue;
        seen.insert(mount.identity);
        disks.push_back(Disk{mount.mount_point, space.value().total, space.value().available});
    }
    disks_ = std::move(disks);
}

Result<DiskList> DiskList::open(const StatsSource& source) {
    DiskList list;
    const std::string path = source.path("/proc/self/mountinfo");
    if (const int error = list.mount_table_.open(path, true); error != 0) {
        return Result<DiskList>::fail(read_failure(path, error));
    }
    if (auto status = list.read_mounts(); !status) return Result<DiskList>::fail(status.error());
    list.measure(source);
    return Result<DiskList>::ok(std::move(list));
}

void DiskList::refresh(const StatsSource& source) {
    // The change a poll reports is reported only once: after a failed read, retry.
    if (mount_table_.may_have_changed() || mounts_stale_) mounts_stale_ = !read_mounts();
    measure(source);
}

}  // namespace quenzar
