#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace quenzar {

// Files the user moves dashboards in and out with: an export written whole, and a file to import
// (an export, a browser's bookmarks, another dashboard's configuration) read as text.

// 100 MiB: an export with large pictures fits; a file of exactly this size is accepted.
inline constexpr std::uint64_t import_size_limit = 100ull * 1024 * 1024;
inline constexpr const char* import_too_large_text = "Il file supera il limite di 100 MB";

// The file's text as a JSON string literal; bytes that are not UTF-8 read as U+FFFD. A directory
// fails as reading one does; devices and pipes are refused, since they may never end.
Result<std::string> import_text_reply(const std::filesystem::path& path, std::uint64_t limit = import_size_limit);

// Makes `text` the whole content of `path`: a reader never sees half an export, and a failure
// leaves whatever was there before.
Status write_export_file(const std::filesystem::path& path, std::string_view text);

}  // namespace quenzar
