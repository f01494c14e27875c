#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace quenzar {

// Reads a whole small file (a kernel attribute or a configuration file) into `out`.
// Returns 0, or the errno of the failure.
int read_file(const std::string& path, std::string& out);

// Reads at most `limit` bytes from the start of a file: enough for the first line of a
// kernel table. Returns 0 or errno.
int read_file_start(const std::string& path, std::size_t limit, std::string& out);

// Names in a directory, "." and ".." left out; `directories_only` skips entries that are
// neither directories nor links to one.
Result<std::vector<std::string>> list_directory(const std::string& path, bool directories_only);

bool is_directory(const std::string& path);

std::string_view trim(std::string_view text);

// A decimal unsigned integer, surrounding white space allowed.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);

// "impossibile leggere <path>: <system error text>"
std::string read_failure(const std::string& path, int error_number);

std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b);
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);

}  // namespace quenzar
