#include "monitor/kernel_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>

#include "common/system_error.hpp"

namespace quenzar {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

int read_up_to(const std::string& path, std::size_t limit, std::string& out) {
    out.clear();
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return errno;
    // Kernel files report a size of 0, so read until the end instead of trusting fstat.
    std::size_t chunk = 4096;
    while (out.size() < limit) {
        const std::size_t offset = out.size();
        const std::size_t want = std::min(chunk, limit - offset);
        out.resize(offset + want);
        const ssize_t got = ::read(fd.get(), out.data() + offset, want);
        if (got < 0) {
            if (errno == EINTR) {
                out.resize(offset);
                continue;
            }
            const int error = errno;
            out.clear();
            return error;
        }
        out.resize(offset + static_cast<std::size_t>(got));
        if (got == 0) break;
        chunk = std::min<std::size_t>(chunk * 2, 1 << 20);
    }
    return 0;
}

}  // namespace

int read_file(const std::string& path, std::string& out) {
    // Statistics and release files are small; a bound keeps a wrong root from reading a
    // huge file into memory.
    return read_up_to(path, 16 << 20, out);
}

int read_file_start(const std::string& path, std::size_t limit, std::string& out) {
    return read_up_to(path, limit, out);
}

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
            if (::fstatat(::dirfd(dir), entry->d_name, &info, 0) != 0 || !S_ISDIR(info.st_mode)) continue;
        }
        names.emplace_back(name);
    }
    ::closedir(dir);
    return Names::ok(std::move(names));
}

bool is_directory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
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
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string read_failure(const std::string& path, int error_number) {
    return "impossibile leggere " + path + ": " + system_error_text(error_number);
}

std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : 0;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace quenzar
