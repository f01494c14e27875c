/*
 * Replaces files so that readers see either the old content or the new, and sets damaged ones
 * aside. A replacement is written to a locked temporary file in the target's directory, flushed,
 * and renamed over the target. The clean-up of leftovers relies on the same name prefix and the
 * same lock to tell abandoned files from ones in use. Copies set aside carry a ".corrupt-" name,
 * by which they are found again later.
 */
#include "store/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

#include "common/bounded_file.hpp"
#include "common/system_error.hpp"
#include "common/unique_fd.hpp"

namespace quenzar {

namespace fs = std::filesystem;

namespace {

Status fail_errno(int error) {
    return Status::fail(system_error_text(error));
}

// For "a.json" this gives ".a.json.tmp-". Creation and clean-up must both use it, or leftovers
// would not be recognised.
std::string temporary_prefix(const fs::path& target) {
    // Built piece by piece: GCC 12 warns wrongly (-Wrestrict) about "." + std::string.
    std::string prefix = ".";
    prefix += target.filename().string();
    prefix += ".tmp-";
    return prefix;
}

// A bare file name has an empty parent path, which could not be opened as a directory; "." stands
// in for it.
fs::path directory_of(const fs::path& target) {
    return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

// Six bytes become twelve hex digits, high half first: 0x3f gives "3f". GRND_NONBLOCK makes the
// call fail rather than wait when the kernel's pool is not ready yet.
std::string random_suffix() {
    unsigned char bytes[6];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // Uniqueness is enforced by O_EXCL anyway; this only makes collisions unlikely.
        static unsigned counter = 0;
        // The counter makes two calls by one process within the same second differ.
        const auto seed = static_cast<unsigned long>(::getpid()) * 2654435761UL ^
                          static_cast<unsigned long>(std::time(nullptr)) ^ ++counter;
        for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(seed >> (i * 8));
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string suffix;
    for (unsigned char byte : bytes) {
        suffix += digits[byte >> 4];
        suffix += digits[byte & 0xF];
    }
    return suffix;
}

// Inode numbers are unique only within one file system, so the device must match as well.
bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Waits for the lock, starting again when a signal interrupts; returns 0 or the errno value.
int lock_exclusively(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

// Creates and locks a new temporary file beside `target`. The lock tells other writers' clean-up
// that this file is alive; a clean-up that deleted it just before the lock was taken is noticed
// by checking that the name still leads to the locked file.
Status create_temporary(const fs::path& target, UniqueFd& fd, fs::path& name) {
    const fs::path directory = directory_of(target);
    const std::string prefix = temporary_prefix(target);
    int last_error = EEXIST;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = directory / (prefix + random_suffix());
        // The mode 0666 is narrowed by the umask, which gives a brand-new target ordinary
        // permissions. The name lies beside the target because rename cannot cross file systems.
        fd = UniqueFd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
        if (!fd) {
            last_error = errno;
            if (errno == EEXIST || errno == EINTR) continue;
            return fail_errno(errno);
        }
        // File systems without locks still get atomic replacement, only no clean-up guard.
        if (lock_exclusively(fd.get()) != 0) return ok_status();
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd.get(), &opened) == 0 && ::lstat(name.c_str(), &named) == 0 && same_file(opened, named)) {
            return ok_status();
        }
        // The name no longer leads to this file, so renaming it later would fail; another round
        // starts with a fresh name.
        fd.reset();
        last_error = ENOENT;
    }
    return fail_errno(last_error);
}

}  // namespace

// A write may take fewer bytes than offered, so the loop advances by what was accepted. On
// failure, part of the bytes may already be in the file.
Status write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // Large writes are cut into pieces the kernel accepts in one call.
        const ssize_t written = ::write(fd, p, std::min<std::size_t>(left, 1 << 30));
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail_errno(errno);
        }
        // No progress and no errno: reported as an I/O error, as retrying could loop forever.
        if (written == 0) return fail_errno(EIO);
        p += written;
        left -= static_cast<std::size_t>(written);
    }
    return ok_status();
}

namespace {

Status sync_file(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return fail_errno(errno);
    }
    return ok_status();
}

void sync_directory(const fs::path& directory) {
    // The rename has happened; a directory that cannot be flushed (some file systems refuse)
    // leaves the new content in place, so this is best effort.
    UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
}

}  // namespace

Result<std::string> read_whole_file(const fs::path& path, int* error_number, struct stat* opened, std::uint64_t limit) {
    BoundedRead details;
    auto content = read_bounded_file(path, limit, &details);
    // The file's status can be handed over even when the read failed, as long as a mode was
    // recorded. Otherwise *opened keeps its previous value, as *error_number does on success.
    if (opened != nullptr && details.status.st_mode != 0) *opened = details.status;
    if (!content && error_number != nullptr) *error_number = details.error_number;
    return content;
}

Status replace_file_atomically(const fs::path& target, std::string_view bytes) {
    return replace_file_atomically(target, [&](int fd) { return write_all(fd, bytes); });
}

// The target stays untouched until the rename, so a failure at an earlier step leaves the old
// content in place and removes the temporary file. The descriptor stays open, and the lock held,
// until the function returns.
Status replace_file_atomically(const fs::path& target, const std::function<Status(int fd)>& produce,
                               struct stat* written, const std::function<Status()>& before_rename) {
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);

    UniqueFd fd;
    fs::path temporary;
    if (auto created = create_temporary(target, fd, temporary); !created) return created;
    const auto abandon = [&](Status failure) {
        ::unlink(temporary.c_str());
        return failure;
    };

    if (exists) {
        // Keep the owner's choice of permissions; the owner itself can only be kept by root.
        if (::fchmod(fd.get(), existing.st_mode & 07777) != 0) return abandon(fail_errno(errno));
        struct stat created {};
        if (::fstat(fd.get(), &created) == 0 &&
            (created.st_uid != existing.st_uid || created.st_gid != existing.st_gid)) {
            // A change of owner can clear the set-user-ID and set-group-ID bits, hence the mode is
            // set again afterwards. A refused change is not an error.
            if (::fchown(fd.get(), existing.st_uid, existing.st_gid) == 0) {
                ::fchmod(fd.get(), existing.st_mode & 07777);
            }
        }
    }
    if (auto written = produce(fd.get()); !written) return abandon(written);
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on an empty or partial file.
    if (auto synced = sync_file(fd.get()); !synced) return abandon(synced);
    // Taken after the last write and from the descriptor, so size, modification time and inode are
    // those the target will have.
    if (written != nullptr && ::fstat(fd.get(), written) != 0) return abandon(fail_errno(errno));
    // The caller's last chance to call the replacement off, with the new content complete and the
    // old still in place.
    if (before_rename) {
        if (auto ready = before_rename(); !ready) return abandon(ready);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) return abandon(fail_errno(errno));
    sync_directory(directory_of(target));
    return ok_status();
}

void remove_stale_temporaries(const fs::path& target) {
    const fs::path directory = directory_of(target);
    const std::string prefix = temporary_prefix(target);
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) return;
    // Names are gathered first and files deleted afterwards, so the directory does not change
    // while it is being read.
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix) {
            candidates.emplace_back(name);
        }
    }
    ::closedir(listing);
    for (const auto& name : candidates) {
        const fs::path path = directory / name;
        // O_NONBLOCK keeps a FIFO of that name from blocking the open, and O_NOFOLLOW refuses a
        // symbolic link.
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
        if (!fd) continue;
        // A live writer holds the lock until its rename; only a dead one's file can be locked.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        struct stat opened {};
        struct stat named {};
        // A writer may have renamed its file between the open and the lock. The descriptor then
        // refers to the live target, and the old name no longer leads to it, so nothing is
        // deleted.
        if (::fstat(fd.get(), &opened) == 0 && S_ISREG(opened.st_mode) && ::lstat(path.c_str(), &named) == 0 &&
            same_file(opened, named)) {
            ::unlink(path.c_str());
        }
    }
}

// With a hard link the target keeps its own name too; with the rename it is gone from there. Names
// already taken are passed over: "a.json.corrupt-S", then "a.json.corrupt-S-2", up to 1000.
Result<fs::path> keep_aside(const fs::path& target, std::string_view stamp) {
    const std::string base = target.filename().string() + ".corrupt-" + std::string(stamp);
    const fs::path directory = directory_of(target);
    for (int number = 1; number <= 1000; ++number) {
        const fs::path kept = directory / (number == 1 ? base : base + "-" + std::to_string(number));
        if (::link(target.c_str(), kept.c_str()) == 0) return Result<fs::path>::ok(kept);
        if (errno == EEXIST) continue;
        // No second link possible (a directory, or a file system without hard links): move the
        // file itself, still never over an existing name.
        if (::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) {
            return Result<fs::path>::ok(kept);
        }
        if (errno == EEXIST) continue;
        return Result<fs::path>::fail(system_error_text(errno));
    }
    return Result<fs::path>::fail(system_error_text(EEXIST));
}

std::optional<fs::path> kept_aside_as(const fs::path& target) {
    struct stat file {};
    // A copy made by hard link shares the target's inode, so a link count below 2 rules one out
    // without reading the directory.
    if (::stat(target.c_str(), &file) != 0 || file.st_nlink < 2) return std::nullopt;
    const std::string prefix = target.filename().string() + ".corrupt-";
    const fs::path directory = directory_of(target);
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) return std::nullopt;
    std::optional<fs::path> found;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
        struct stat kept {};
        const fs::path path = directory / std::string(name);
        // The inode decides, not the name: copies set aside from earlier content share the prefix
        // but are other files.
        if (::lstat(path.c_str(), &kept) == 0 && same_file(kept, file)) {
            found = path;
            break;
        }
    }
    ::closedir(listing);
    return found;
}

// Always UTC and zero-padded, so stamps sort as text in order of time, and without colons, which
// some file systems refuse in names.
std::string utc_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return std::string(text, length);
}

}  // namespace quenzar
