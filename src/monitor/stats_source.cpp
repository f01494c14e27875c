/*
 * Turns absolute system paths into paths under the chosen root and builds the operating system's
 * description from files there. The constructor settles the root and the kernel's name, on which
 * every description depends. Each description then looks up name and version separately, in
 * os-release first and lsb-release second.
 */
#include "monitor/stats_source.hpp"

#include <utility>

#include "monitor/kernel_files.hpp"

namespace quenzar {

namespace {

// KEY=VALUE lines of os-release and lsb-release, every double quote removed.
std::optional<std::string> release_entry(const std::string& contents, std::string_view key) {
    std::string_view rest = contents;
    while (!rest.empty()) {
        std::string_view line = next_line(rest);
        line = trim(line);
        // The size test keeps the index of '=' in range. With key NAME, the line NAME="Foo" gives
        // Foo, while NAME_X=Foo fails at '='.
        if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=') continue;
        std::string value;
        for (const char c : line.substr(key.size() + 1)) {
            if (c != '"') value.push_back(c);
        }
        // An empty value ends the search like a missing key, so the caller can fall back.
        if (value.empty()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

}  // namespace

StatsSource::StatsSource(const std::filesystem::path& root, std::unique_ptr<SystemCalls> calls)
    : root_(root.native()), calls_(std::move(calls)) {
    while (!root_.empty() && root_.back() == '/') root_.pop_back();
    // The kernel's name cannot change while it runs, so it is read once.
    std::string contents;
    if (read_file_start(path("/proc/sys/kernel/ostype"), 256, contents) == 0 && !trim(contents).empty()) {
        kernel_name_ = std::string(trim(contents));
    }
}

std::string StatsSource::path(std::string_view absolute) const {
    // Appended as text: filesystem's operator/ would drop the root before an absolute path.
    std::string full = root_;
    full.append(absolute);
    return full;
}

std::optional<std::string> StatsSource::os_description() const {
    if (!kernel_name_) return std::nullopt;
    std::string description = *kernel_name_;

    std::string os_release;
    std::string lsb_release;
    const bool has_os_release = read_file(path("/etc/os-release"), os_release) == 0;
    bool lsb_read = false;
    const auto entry = [&](std::string_view os_key, std::string_view lsb_key) -> std::optional<std::string> {
        if (has_os_release) {
            if (auto value = release_entry(os_release, os_key)) return value;
        }
        // Read at most once a call, and only when os-release lacks a value.
        if (!lsb_read) {
            lsb_read = true;
            if (read_file(path("/etc/lsb-release"), lsb_release) != 0) lsb_release.clear();
        }
        return release_entry(lsb_release, lsb_key);
    };
    const auto name = entry("NAME", "DISTRIB_ID");
    const auto version = entry("VERSION_ID", "DISTRIB_RELEASE");
    // A version without a name still shows, as in "Linux (unknown 12)".
    if (version) {
        description += " (" + name.value_or("unknown") + " " + *version + ")";
    } else if (name) {
        description += " (" + *name + ")";
    }
    return description;
}

}  // namespace quenzar
