/*
 * Provides the low-level reading and text parsing that the monitor's tables are built on. Files
 * are read with pread from offset 0, either to the end or in a single call, through a descriptor
 * kept open for repeated samples or one opened for a single use. Read failures come back as errno
 * values, which read_failure turns into a message. The text helpers cut views out of the caller's
 * buffer without copying, so that buffer must outlive the results.
 */
#include "monitor/kernel_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <utility>

#include "common/system_error.hpp"

namespace quenzar {

namespace {

// Reading stops at 16 MiB, and a longer file is returned cut off there with no error.
constexpr std::size_t kWholeFileLimit = 16 << 20;

// Reads from offset 0 until the end: procfs hands out its tables a page or so per call.
int pread_whole(int fd, std::size_t limit, std::string& out) {
    out.clear();
    // The request doubles after each successful read, from 16 KiB up to 1 MiB, so large files need
    // fewer calls.
    std::size_t chunk = 16384;
    while (out.size() < limit) {
        const std::size_t offset = out.size();
        const std::size_t want = std::min(chunk, limit - offset);
        out.resize(offset + want);
        const ssize_t got = ::pread(fd, out.data() + offset, want, static_cast<off_t>(offset));
        if (got < 0) {
            // Takes back the space added for this read. The next offset is the string's size, so a
            // retry would otherwise skip bytes and leave zeros in their place.
            out.resize(offset);
            if (errno == EINTR) continue;
            const int error = errno;
            out.clear();
            return error;
        }
        out.resize(offset + static_cast<std::size_t>(got));
        // A short read is normal for procfs and does not mean the end; a read of zero bytes does.
        if (got == 0) break;
        chunk = std::min<std::size_t>(chunk * 2, 1 << 20);
    }
    return 0;
}

int pread_start(int fd, std::size_t limit, std::string& out) {
    out.resize(limit);
    ssize_t got;
    do {
        got = ::pread(fd, out.data(), limit, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        const int error = errno;
        out.clear();
        return error;
    }
    out.resize(static_cast<std::size_t>(got));
    return 0;
}

}  // namespace

// Opened without waiting: a FIFO at a statistics path must not hang the monitor thread.
int KernelFile::open(const std::string& path, bool watch_changes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    // Reached only once the open has succeeded, so a failed attempt leaves an already open file
    // and its path as they were.
    fd_.reset(fd);
    path_ = path;
    struct statfs info {};
    constexpr auto kProcMagic = 0x9fa0;
    // Only procfs signals changes; a copy elsewhere (a fixture tree) is read every time.
    signals_changes_ = watch_changes && ::fstatfs(fd, &info) == 0 && info.f_type == kProcMagic;
    return 0;
}

bool KernelFile::may_have_changed() const {
    if (!signals_changes_) return true;
    // The zero timeout makes this a check that returns at once. If poll itself fails, the answer
    // is yes, which costs one extra read instead of missing a change.
    pollfd watch{fd_.get(), POLLPRI, 0};
    if (::poll(&watch, 1, 0) < 0) return true;
    return (watch.revents & (POLLPRI | POLLERR)) != 0;
}

int KernelFile::read_all(std::string& out) const {
    if (!fd_) return EBADF;
    return pread_whole(fd_.get(), kWholeFileLimit, out);
}

int KernelFile::read_start(std::size_t limit, std::string& out) const {
    if (!fd_) return EBADF;
    return pread_start(fd_.get(), limit, out);
}

int read_file(const std::string& path, std::string& out) {
    // Statistics and release files are small; a bound keeps a wrong root from reading a
    // huge file into memory.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return errno;
    return pread_whole(fd.get(), kWholeFileLimit, out);
}

int read_file_start(const std::string& path, std::size_t limit, std::string& out) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return errno;
    return pread_start(fd.get(), limit, out);
}

// Names come in the order the directory yields them, which is not sorted; a caller that needs an
// order must sort.
Result<std::vector<std::string>> list_directory(const std::string& path, bool directories_only) {
    using Names = Result<std::vector<std::string>>;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return Names::fail(read_failure(path, errno));
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (directories_only && entry->d_type != DT_DIR) {
            // Links and unknown types: ask the file system whether a directory is behind.
            if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
            struct stat info {};
            // Without flags fstatat follows links, so a link to a directory is accepted, while a
            // broken link fails and is skipped.
            if (::fstatat(::dirfd(dir), entry->d_name, &info, 0) != 0 || !S_ISDIR(info.st_mode)) continue;
        }
        names.emplace_back(name);
    }
    ::closedir(dir);
    return Names::ok(std::move(names));
}

// Follows links as well, and any failure of stat, such as a missing path, counts as no directory.
bool is_directory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// From "a\nb" it takes "a" and then "b", leaving `rest` empty. An empty line also returns an empty
// view, so loops must test `rest`, not the line.
std::string_view next_line(std::string_view& rest) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return line;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: "42\n" gives 42 after trimming, while "42 kB", "-1" and a
    // value beyond 64 bits give nothing.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string read_failure(const std::string& path, int error_number) {
    return "impossibile leggere " + path + ": " + system_error_text(error_number);
}

// Stops at zero instead of wrapping: 5 and 3 give 2, 3 and 5 give 0.
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : 0;
}

// Compares against the room left above `b`, because the sum itself could already have wrapped.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace quenzar
