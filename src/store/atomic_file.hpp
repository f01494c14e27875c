#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace quenzar {

// The most the dashboard and each of its earlier versions may hold: pictures as data URLs make it
// large (30 MB each at most), but never this large.
inline constexpr std::uint64_t stored_file_limit = 256ull * 1024 * 1024;

// The whole content of the file at `path` (symbolic links followed), through read_bounded_file:
// anything but a regular file of at most `limit` bytes is refused, and a pipe or device never
// blocks. On failure `error_number`, when given, receives the system error (0 for a file that is
// refused: not a regular one, or too large). `opened`, when given, receives the status of the file
// looked at, whenever it could be looked at.
Result<std::string> read_whole_file(const std::filesystem::path& path, int* error_number = nullptr,
                                    struct stat* opened = nullptr, std::uint64_t limit = stored_file_limit);

// Makes `bytes` the content of `target` so that, whatever fails and whenever the process dies,
// `target` holds either its complete old content or the complete new one: the bytes go to a
// temporary file in the same directory, are flushed to disk, and the temporary file is renamed
// over `target`; then the directory is flushed. A new file gets permissions 0666 less the umask,
// an existing one keeps its own.
Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// The same, with the content written by `produce` to the temporary file's descriptor; a failure
// of `produce` abandons the temporary file and is returned.
// `written`, when given, receives the status of the new file. `before_rename`, when given, runs
// once the new file is complete, just before it replaces `target`: its failure abandons the
// new file and is returned.
Status replace_file_atomically(const std::filesystem::path& target, const std::function<Status(int fd)>& produce,
                               struct stat* written = nullptr, const std::function<Status()>& before_rename = {});

// Writes all of `bytes` to `fd`, resuming after short writes and interruptions.
Status write_all(int fd, std::string_view bytes);

// Deletes the temporary files of `target` left by writers that died before renaming them.
// A temporary file still being written is locked by its writer and left alone.
void remove_stale_temporaries(const std::filesystem::path& target);

// Keeps the file at `target` under the name "<name>.corrupt-<stamp>" beside it ("-2", "-3"...
// added when that name is taken: nothing is ever overwritten). `target` itself stays in place
// when the file system allows a second link. Returns the new path.
Result<std::filesystem::path> keep_aside(const std::filesystem::path& target, std::string_view stamp);

// The name keep_aside gave `target` when it is still the same file (a second link to it), or empty.
std::optional<std::filesystem::path> kept_aside_as(const std::filesystem::path& target);

// The current UTC time as 20261215T103000Z.
std::string utc_stamp();

}  // namespace quenzar
