#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "monitor/system_calls.hpp"

namespace quenzar {

// Where the statistics come from: the kernel's and the distribution's files under a root
// directory ("/" for the running system, a fixture tree in tests), and the few calls
// that are not files.
class StatsSource {
public:
    StatsSource(const std::filesystem::path& root, std::unique_ptr<SystemCalls> calls);

    // `absolute` (such as "/proc/stat") as seen under the root.
    std::string path(std::string_view absolute) const;
    SystemCalls& calls() const { return *calls_; }

    // "Linux", then " (<name> <version>)" or " (<name>)" as the release files say, read
    // afresh each time; empty when the kernel's own name could not be read.
    std::optional<std::string> os_description() const;

private:
    std::string root_;  // without a trailing slash; empty for "/"
    std::unique_ptr<SystemCalls> calls_;
    std::optional<std::string> kernel_name_;
};

}  // namespace quenzar
