#include "store/exchange_file.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "common/bounded_file.hpp"
#include "common/json_text.hpp"
#include "common/system_error.hpp"
#include "common/utf8.hpp"
#include "store/atomic_file.hpp"
#include "store/local_image.hpp"

namespace quenzar {

Result<std::string> import_text_reply(const std::filesystem::path& path, std::uint64_t limit) {
    using R = Result<std::string>;
    // A C path ends at the first NUL, which would name another file.
    if (path.native().find('\0') != std::string::npos) return R::fail(system_error_text(EINVAL));
    // The size is known before anything is read, so a huge file costs nothing.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return R::fail(system_error_text(errno));
    if (S_ISDIR(status.st_mode)) return R::fail(system_error_text(EISDIR));
    if (!S_ISREG(status.st_mode)) return R::fail(not_a_regular_file_text);
    if (static_cast<std::uint64_t>(status.st_size) > limit) return R::fail(import_too_large_text);

    // Measured again as it is read: the file may have changed or grown since.
    BoundedRead read;
    auto content = read_bounded_file(path, limit, &read);
    if (read.refusal == FileRefusal::too_large) return R::fail(import_too_large_text);
    if (read.refusal == FileRefusal::not_regular) return R::fail(not_a_regular_file_text);
    if (!content) return R::fail(content.error());

    std::string reply;
    reply.reserve(content.value().size() + content.value().size() / 16 + 2);
    if (auto written = json_text::append_string(reply, to_utf8_lossy(content.value())); !written) {
        return R::fail(written.error());
    }
    return R::ok(std::move(reply));
}

Status write_export_file(const std::filesystem::path& path, std::string_view text) {
    if (path.native().find('\0') != std::string::npos) return Status::fail(system_error_text(EINVAL));
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        return Status::fail(system_error_text(EISDIR));
    }
    return replace_file_atomically(path, text);
}

}  // namespace quenzar
