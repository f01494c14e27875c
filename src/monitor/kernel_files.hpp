#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/unique_fd.hpp"

namespace quenzar {

// A kernel table kept open and read afresh from its start each time (procfs regenerates
// it on a read at offset 0), which spares the path lookup and the open of every sample.
class KernelFile {
public:
    // Returns 0 or errno. `watch_changes` is for the mount table, whose changes procfs
    // signals through poll.
    int open(const std::string& path, bool watch_changes = false);
    bool is_open() const { return static_cast<bool>(fd_); }
    const std::string& path() const { return path_; }

    // The whole current contents. Returns 0 or errno.
    int read_all(std::string& out) const;
    // One read of at most `limit` bytes from the start. Returns 0 or errno.
    int read_start(std::size_t limit, std::string& out) const;

    // Whether the contents may differ from the last call. Only a watched procfs mount
    // table can tell (poll reports each change once); otherwise the answer is yes.
    bool may_have_changed() const;

private:
    UniqueFd fd_;
    bool signals_changes_ = false;
    std::string path_;
};

// Reads a whole small file (a kernel attribute or a configuration file) into `out`.
// Returns 0, or the errno of the failure.
int read_file(const std::string& path, std::string& out);

// One read of at most `limit` bytes from the start of a file: a kernel attribute whole, or
// the first line of a kernel table, at the cost of one read call. Returns 0 or errno.
int read_file_start(const std::string& path, std::size_t limit, std::string& out);

// Names in a directory, "." and ".." left out; `directories_only` skips entries that are
// neither directories nor links to one.
Result<std::vector<std::string>> list_directory(const std::string& path, bool directories_only);

bool is_directory(const std::string& path);

std::string_view trim(std::string_view text);

// The text up to the next line feed (or the end), taking it and the line feed off `rest`.
std::string_view next_line(std::string_view& rest);

// A decimal unsigned integer, surrounding white space allowed.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);

// "impossibile leggere <path>: <system error text>"
std::string read_failure(const std::string& path, int error_number);

std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b);
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);

}  // namespace quenzar
