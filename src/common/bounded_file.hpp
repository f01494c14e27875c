#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/result.hpp"

namespace quenzar {

// Why a bounded read gave no content.
enum class FileRefusal {
    none,         // read whole
    system,       // the system refused: missing, no permission, a directory, a link not followed...
    not_regular,  // a pipe, device or socket: reading one can block for ever or never end
    too_large,    // more bytes than the caller allows
};

struct BoundedRead {
    FileRefusal refusal = FileRefusal::none;
    int error_number = 0;  // the system error, for FileRefusal::system
    // The status of the file looked at (st_mode 0 when it could not be looked at).
    struct stat status {};
};

enum class Links { follow, refuse };

// The whole content of the file at `path`, when it is a regular file of at most `limit` bytes.
// Anything else is refused before a byte is read: the type and size are checked first, then again
// on the descriptor opened (never blocking, even on a pipe swapped in meanwhile), and no more than
// `limit` + 1 bytes are ever read, so a file that grows is refused too. With Links::refuse a
// symbolic link at `path` fails with ELOOP. `details`, when given, says why a read failed.
Result<std::string> read_bounded_file(const std::filesystem::path& path, std::uint64_t limit,
                                      BoundedRead* details = nullptr, Links links = Links::follow);

// The failure texts: "window.ini non è un file regolare", "dashboard.json supera il limite di 256 MB".
std::string not_regular_file_text(const std::filesystem::path& path);
std::string file_too_large_text(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace quenzar
