#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

#include "common/unique_fd.hpp"

namespace quenzar {

// What a file looked like: which file it is and its size and modification time. A program that
// replaces the file makes a new one (another inode); one that writes in place changes the time.
struct FileStamp {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;

    bool operator==(const FileStamp&) const = default;
};

FileStamp stamp_of(const struct stat& status);

// The stamp of the file `path` leads to (symbolic links followed); a missing file has a stamp
// too. Empty when the file cannot be looked at (no permission, too many links...).
std::optional<FileStamp> stamp_of(const std::filesystem::path& path);

// The stamp of the dashboard file as the program last loaded or saved it: a save is refused when
// the file no longer has it, and a change seen by the watcher is another program's when the file
// no longer has it. Shared by the commands and the watcher, hence the lock.
//
// It also holds the last file the program read whole or wrote, open: when another program deletes
// dashboard.json, that content is still there to be kept among the earlier versions.
class SeenStamp {
public:
    void remember(const FileStamp& stamp) {
        std::lock_guard lock(mutex_);
        stamp_ = stamp;
    }
    void forget() {
        std::lock_guard lock(mutex_);
        stamp_.reset();
        held_.reset();
    }
    std::optional<FileStamp> get() const {
        std::lock_guard lock(mutex_);
        return stamp_;
    }

    void hold(UniqueFd file) {
        std::lock_guard lock(mutex_);
        held_ = std::move(file);
    }
    bool holds_file() const {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(held_);
    }
    // A descriptor of its own for the held file (read it with pread: the offset is shared), or none.
    UniqueFd held_file() const;

private:
    mutable std::mutex mutex_;
    std::optional<FileStamp> stamp_;
    UniqueFd held_;
};

}  // namespace quenzar
