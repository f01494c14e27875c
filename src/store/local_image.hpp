#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace quenzar {

// 30 MiB: a file of exactly this size is accepted, one byte more is refused.
inline constexpr std::uint64_t image_size_limit = 31'457'280;

inline constexpr const char* unsupported_image_text = "Formato immagine non supportato";
inline constexpr const char* image_too_large_text = "L'immagine supera il limite di 30 MB";
inline constexpr const char* not_a_regular_file_text = "Il percorso scelto non è un file regolare";

// The media type that the extension of the path's last component names (ASCII letters compared
// without regard to case), or nothing. Looks at the text only, never at the file.
std::optional<std::string_view> image_media_type(std::string_view path);

// The image at `path` as a data URL: "data:", the media type, ";base64," and the file's bytes in
// standard Base64. Only regular files are read, and never more than the size limit plus one byte,
// so neither a growing file nor an endless device can make it hold more.
Result<std::string> read_local_image(std::string_view path);

// The same data URL appended to `out` (left as it was on failure), with room reserved for one
// more character: a reply can be built around the URL without copying it again. The URL never
// needs escaping inside a JSON string.
Status append_local_image(std::string& out, std::string_view path);

namespace detail {
// append_local_image with another size limit, for tests of files whose size changes after it
// has been checked.
Status append_local_image(std::string& out, std::string_view path, std::uint64_t limit);
}  // namespace detail

}  // namespace quenzar
