#include "store/dashboard_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/system_error.hpp"
#include "store/atomic_file.hpp"
#include "store/json_text.hpp"

namespace quenzar {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Writes the background member's value: the string, or null.
Status append_background(std::string& out, const std::optional<std::string>& background) {
    if (!background) {
        out += "null";
        return ok_status();
    }
    return json_text::append_string(out, *background);
}

// Saves go to the file a symbolic link leads to, so that replacing the file keeps the link.
fs::path write_target(const fs::path& path) {
    struct stat link {};
    struct stat file {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    if (::stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return path;
    std::error_code error;
    fs::path resolved = fs::canonical(path, error);
    return error ? path : resolved;
}

// True when the file at `path` is missing or is a dashboard that load_dashboard accepts.
bool loads_or_is_missing(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return errno == ENOENT || errno == ENOTDIR;
    auto content = read_whole_file(path);
    return content && parse_dashboard(content.value()).has_value();
}

}  // namespace

Result<fs::path> data_path(const DataDirectory& data_directory) {
    auto directory = data_directory ? data_directory() : Result<fs::path>::fail("unknown path");
    if (!directory) return directory;
    std::error_code error;
    fs::create_directories(directory.value(), error);
    if (error) return Result<fs::path>::fail(system_error_text(error.value()));
    return Result<fs::path>::ok(directory.value() / dashboard_file_name);
}

Result<DashboardData> parse_dashboard(std::string_view text) {
    auto parsed = json_text::parse(text);
    if (!parsed) return Result<DashboardData>::fail(parsed.error());
    DashboardData dashboard;
    json& value = parsed.value();
    if (value.is_object()) {
        auto& members = value.get_ref<json::object_t&>();
        if (auto items = members.find("items"); items != members.end()) {
            dashboard.items = std::move(items->second);
        }
        if (auto background = members.find("background");
            background != members.end() && background->second.is_string()) {
            dashboard.background = std::move(background->second.get_ref<std::string&>());
        }
    }
    return Result<DashboardData>::ok(std::move(dashboard));
}

Result<std::string> serialise_dashboard(const json& items, const std::optional<std::string>& background) {
    // Written member by member rather than through a new object, so the items are not copied;
    // "background" sorts before "items".
    std::string out = "{\n  \"background\": ";
    if (auto written = append_background(out, background); !written) {
        return Result<std::string>::fail(written.error());
    }
    out += ",\n  \"items\": ";
    if (auto written = json_text::append(out, items, json_text::Layout::pretty, 1); !written) {
        return Result<std::string>::fail(written.error());
    }
    out += "\n}";
    return Result<std::string>::ok(std::move(out));
}

Result<std::string> dashboard_reply(const DashboardData& dashboard) {
    std::string out = "{\"items\":";
    if (auto written = json_text::append(out, dashboard.items, json_text::Layout::compact, 1); !written) {
        return Result<std::string>::fail(written.error());
    }
    out += ",\"background\":";
    if (auto written = append_background(out, dashboard.background); !written) {
        return Result<std::string>::fail(written.error());
    }
    out += '}';
    return Result<std::string>::ok(std::move(out));
}

Result<DashboardData> load_dashboard(const DataDirectory& data_directory) {
    auto path = data_path(data_directory);
    if (!path) return Result<DashboardData>::fail(path.error());
    struct stat status {};
    if (::stat(path.value().c_str(), &status) != 0) return Result<DashboardData>::ok(DashboardData{});
    auto content = read_whole_file(path.value());
    if (!content) return Result<DashboardData>::fail(content.error());
    return parse_dashboard(content.value());
}

Status save_dashboard(const DataDirectory& data_directory, const json& items,
                      const std::optional<std::string>& background) {
    auto text = serialise_dashboard(items, background);
    if (!text) return Status::fail(text.error());
    auto path = data_path(data_directory);
    if (!path) return Status::fail(path.error());
    const fs::path target = write_target(path.value());

    remove_stale_temporaries(target);
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0) {
        // A file the user made read-only stays as it is, as it would with a write in place.
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            return Status::fail(system_error_text(errno));
        }
    }
    if (!loads_or_is_missing(target)) {
        auto kept = keep_aside(target, utc_stamp());
        if (!kept) return Status::fail(kept.error());
    }
    return replace_file_atomically(target, text.value());
}

}  // namespace quenzar
