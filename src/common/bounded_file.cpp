/*
 * Reads a regular file into a string under a size limit and records why a refusal happened. The
 * path is judged by name, opened, and judged again through the descriptor, whose status is the one
 * that counts. A loop then reads to the end of the file, growing the buffer up to one byte past
 * the limit. System errors go through fail_system, so the details and the returned text agree.
 */
#include "common/bounded_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "common/huge_pages.hpp"
#include "common/system_error.hpp"
#include "common/unique_fd.hpp"

namespace quenzar {

namespace {

// "256 MB", "64 KB", "1000 byte": the units a reader expects of a limit.
std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t kib = 1024;
    constexpr std::uint64_t mib = kib * 1024;
    // Only exact multiples take the larger unit: 268435456 gives "256 MB", but 1536 stays "1536
    // byte".
    if (bytes >= mib && bytes % mib == 0) return std::to_string(bytes / mib) + " MB";
    if (bytes >= kib && bytes % kib == 0) return std::to_string(bytes / kib) + " KB";
    return std::to_string(bytes) + " byte";
}

}  // namespace

std::string not_regular_file_text(const std::filesystem::path& path) {
    return path.filename().string() + " non è un file regolare";
}

std::string file_too_large_text(const std::filesystem::path& path, std::uint64_t limit) {
    return path.filename().string() + " supera il limite di " + size_text(limit);
}

Result<std::string> read_bounded_file(const std::filesystem::path& path, std::uint64_t limit, BoundedRead* details,
                                      Links links) {
    BoundedRead local;
    // Without `details` a local takes its place, so the code below can write without null checks.
    BoundedRead& read = details != nullptr ? *details : local;
    // A reused object must not carry over an earlier refusal.
    read = BoundedRead{};
    using R = Result<std::string>;
    const auto fail_system = [&](int error) {
        read.refusal = FileRefusal::system;
        read.error_number = error;
        return R::fail(system_error_text(error));
    };
    // The type and size decide before the file is opened: opening a device can have effects of its
    // own (a new terminal for /dev/ptmx, a tape rewound).
    const auto judge = [&](const struct stat& status) -> std::optional<R> {
        // Stored before any test, so the caller sees the status of a refused file too.
        read.status = status;
        // Tested ahead of the regular-file check, which would otherwise report a directory as
        // not_regular instead of EISDIR.
        if (S_ISDIR(status.st_mode)) return fail_system(EISDIR);
        if (links == Links::refuse && S_ISLNK(status.st_mode)) return fail_system(ELOOP);
        if (!S_ISREG(status.st_mode)) {
            read.refusal = FileRefusal::not_regular;
            return R::fail(not_regular_file_text(path));
        }
        if (static_cast<std::uint64_t>(status.st_size) > limit) {
            read.refusal = FileRefusal::too_large;
            return R::fail(file_too_large_text(path, limit));
        }
        return std::nullopt;
    };
    // c_str() would end at an embedded zero byte, and the system would look at a different,
    // shorter path.
    if (path.native().find('\0') != std::string::npos) return fail_system(EINVAL);
    struct stat status {};
    const int looked = links == Links::follow ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    if (looked != 0) return fail_system(errno);
    if (auto refused = judge(status)) return std::move(*refused);

    // O_NONBLOCK keeps the open from waiting for a writer on a pipe; O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // Covers a link put in place after the lstat: the open itself then fails with ELOOP.
    if (links == Links::refuse) flags |= O_NOFOLLOW;
    const UniqueFd fd(::open(path.c_str(), flags));
    if (!fd) return fail_system(errno);
    // The name may lead to another file by now.
    if (::fstat(fd.get(), &status) != 0) return fail_system(errno);
    if (auto refused = judge(status)) return std::move(*refused);

    std::string content;
    // One byte more than the reported size: a file read whole needs one extra call only, and one
    // that grew past the limit shows it.
    const std::uint64_t wanted = std::min<std::uint64_t>(static_cast<std::uint64_t>(status.st_size), limit) + 1;
    reserve_large(content, static_cast<std::size_t>(wanted));
    content.resize(static_cast<std::size_t>(wanted));
    // A 10-byte file has room for 11: one read returns 10, the next returns 0. Files under /proc
    // that report size 0 start with 1 byte and grow.
    std::size_t filled = 0;
    for (;;) {
        if (filled == content.size()) {
            // The buffer never exceeds limit + 1, so filling it that far proves the file too
            // large.
            if (filled > limit) {
                read.refusal = FileRefusal::too_large;
                return R::fail(file_too_large_text(path, limit));
            }
            // Doubling keeps the number of reallocations low; here `filled` is at least 1 and at
            // most the limit, so the buffer really grows.
            const std::uint64_t larger = std::min<std::uint64_t>(static_cast<std::uint64_t>(filled) * 2, limit + 1);
            reserve_large(content, static_cast<std::size_t>(larger));
            content.resize(static_cast<std::size_t>(larger));
        }
        const ssize_t got = ::read(fd.get(), content.data() + filled, content.size() - filled);
        if (got < 0) {
            // A signal arrived before any byte was read, so the same read is repeated.
            if (errno == EINTR) continue;
            return fail_system(errno);
        }
        // Zero marks the end of the file; a short read does not, so the loop goes on after one.
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > limit) {
        read.refusal = FileRefusal::too_large;
        return R::fail(file_too_large_text(path, limit));
    }
    content.resize(filled);
    return R::ok(std::move(content));
}

}  // namespace quenzar
