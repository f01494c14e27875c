/*
 * Turns stat results into comparable stamps, and duplicates a SeenStamp's descriptor for callers.
 */
#include "store/file_stamp.hpp"

#include <fcntl.h>

#include <cerrno>

namespace quenzar {

FileStamp stamp_of(const struct stat& status) {
    return FileStamp{
        .exists = true,
        .device = static_cast<std::uint64_t>(status.st_dev),
        .inode = static_cast<std::uint64_t>(status.st_ino),
        .size = static_cast<std::int64_t>(status.st_size),
        .modified_ns = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
    };
}

std::optional<FileStamp> stamp_of(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) return stamp_of(status);
    // Both errors mean nothing is there, so the answer is a stamp with `exists` false; other
    // errors leave the state unknown.
    if (errno == ENOENT || errno == ENOTDIR) return FileStamp{};
    return std::nullopt;
}

UniqueFd SeenStamp::held_file() const {
    std::lock_guard lock(mutex_);
    // Duplicated under the lock, so `hold` or `forget` cannot close the original midway.
    return held_ ? UniqueFd(::fcntl(held_.get(), F_DUPFD_CLOEXEC, 0)) : UniqueFd();
}

}  // namespace quenzar
