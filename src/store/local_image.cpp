#include "store/local_image.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <utility>

#include "common/huge_pages.hpp"
#include "common/system_error.hpp"
#include "common/text_scan.hpp"
#include "common/unique_fd.hpp"
#include "store/base64.hpp"

namespace quenzar {

namespace {

// The path's last component, as path libraries name it: trailing slashes and "." components are
// not components of their own, and ".." or the root have no name.
std::optional<std::string_view> last_component(std::string_view path) {
    while (!path.empty()) {
        while (!path.empty() && path.back() == '/') path.remove_suffix(1);
        const auto slash = path.rfind('/');
        const std::string_view component = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (component.empty()) return std::nullopt;
        if (component == "..") return std::nullopt;
        if (component != ".") return component;
        path.remove_suffix(component.size());
    }
    return std::nullopt;
}

std::optional<std::string_view> extension(std::string_view path) {
    const auto name = last_component(path);
    if (!name) return std::nullopt;
    const auto dot = name->rfind('.');
    // A name whose only dot is its first character (".png") is a hidden file without extension.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name->substr(dot + 1);
}

bool is_valid_utf8(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        const int length = text_scan::utf8_sequence_length(p, end);
        if (length == 0) return false;
        p += length;
    }
    return true;
}

struct Kind {
    std::string_view extension;
    std::string_view media_type;
};

constexpr std::array<Kind, 5> kinds{{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"webp", "image/webp"},
    {"svg", "image/svg+xml"},
}};

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

Status fail_errno(int error) {
    return Status::fail(system_error_text(error));
}

std::optional<std::string_view> media_type_of(std::string_view path) {
    const auto ext = extension(path);
    if (!ext || !is_valid_utf8(*ext)) return std::nullopt;
    for (const auto& kind : kinds) {
        if (equals_ignoring_ascii_case(*ext, kind.extension)) return kind.media_type;
    }
    return std::nullopt;
}

// Appends the data URL for `path` to `url`; the caller restores `url` on failure.
Status append_image(std::string& url, std::string_view path, std::uint64_t limit) {
    const auto media_type = media_type_of(path);
    if (!media_type) return Status::fail(unsupported_image_text);
    // A C path ends at the first NUL, which would name another file.
    if (path.find('\0') != std::string_view::npos) return fail_errno(EINVAL);
    const std::string file(path);

    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return fail_errno(errno);
    // A directory fails as reading one does; devices, pipes and sockets can block or never end.
    if (S_ISDIR(status.st_mode)) return fail_errno(EISDIR);
    if (!S_ISREG(status.st_mode)) return Status::fail(not_a_regular_file_text);
    if (static_cast<std::uint64_t>(status.st_size) > limit) {
        return Status::fail(image_too_large_text);
    }

    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return fail_errno(errno);
    // The name may have been pointed at something else since the check above.
    if (::fstat(fd.get(), &status) != 0) return fail_errno(errno);
    if (S_ISDIR(status.st_mode)) return fail_errno(EISDIR);
    if (!S_ISREG(status.st_mode)) return Status::fail(not_a_regular_file_text);

    url += "data:";
    url += *media_type;
    url += ";base64,";
    // One character to spare, for whatever the caller adds after the URL.
    const auto expected = std::min<std::uint64_t>(static_cast<std::uint64_t>(status.st_size), limit);
    reserve_large(url, url.size() + base64::encoded_length(expected) + 1);

    // Encode as the bytes arrive, a cache-sized chunk at a time, so only the result is held whole.
    // The chunk is a multiple of 3, so chunks encode without padding between them.
    constexpr std::size_t chunk_size = 3 * 64 * 1024;
    const auto chunk = std::make_unique_for_overwrite<unsigned char[]>(chunk_size);
    std::uint64_t total = 0;
    bool at_end = false;
    while (!at_end) {
        std::size_t filled = 0;
        while (filled < chunk_size) {
            // Never ask for more than one byte past the limit.
            const std::uint64_t allowed = limit + 1 - total;
            const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size - filled, allowed));
            const ssize_t got = ::read(fd.get(), chunk.get() + filled, wanted);
            if (got < 0) {
                if (errno == EINTR) continue;
                return fail_errno(errno);
            }
            if (got == 0) {
                at_end = true;
                break;
            }
            filled += static_cast<std::size_t>(got);
            total += static_cast<std::uint64_t>(got);
            if (total > limit) return Status::fail(image_too_large_text);
        }
        const std::size_t start = url.size();
        url.resize(start + base64::encoded_length(filled));
        base64::encode(chunk.get(), filled, url.data() + start);
    }
    return ok_status();
}

}  // namespace

std::optional<std::string_view> image_media_type(std::string_view path) {
    return media_type_of(path);
}

Status detail::append_local_image(std::string& out, std::string_view path, std::uint64_t limit) {
    const std::size_t original_size = out.size();
    auto appended = append_image(out, path, limit);
    if (!appended) out.resize(original_size);
    return appended;
}

Status append_local_image(std::string& out, std::string_view path) {
    return detail::append_local_image(out, path, image_size_limit);
}

Result<std::string> read_local_image(std::string_view path) {
    std::string url;
    if (auto appended = append_local_image(url, path); !appended) return Result<std::string>::fail(appended.error());
    return Result<std::string>::ok(std::move(url));
}

}  // namespace quenzar
