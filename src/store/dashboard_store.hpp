#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace quenzar {

// The dashboard as it crosses the bridge and as it is stored. `items` is a list whose entries are
// the page's business: they are kept as they come, whatever JSON values they are.
struct DashboardData {
    nlohmann::json items = nlohmann::json::array();
    std::optional<std::string> background;
};

// The per-user application data directory, or "unknown path".
using DataDirectory = std::function<Result<std::filesystem::path>()>;

inline constexpr const char* dashboard_file_name = "dashboard.json";

// The path of dashboard.json; creates the data directory (0777 less the umask) when missing.
Result<std::filesystem::path> data_path(const DataDirectory& data_directory);

// The stored dashboard. A missing file is an empty dashboard; an unreadable or invalid one, or one
// that is not an object with a list of items, is an error, and the file is left as it is.
Result<DashboardData> load_dashboard(const DataDirectory& data_directory);

// Replaces the stored dashboard atomically; `items` must be a list. An existing file that
// load_dashboard refuses is first kept aside as dashboard.json.corrupt-<UTC time>, so no save
// loses it.
Status save_dashboard(const DataDirectory& data_directory, const nlohmann::json& items,
                      const std::optional<std::string>& background);

// The file's text rules, without the file: what load_dashboard makes of a file's bytes, and the
// exact bytes that save_dashboard writes.
Result<DashboardData> parse_dashboard(std::string_view text);
Result<std::string> serialise_dashboard(const nlohmann::json& items, const std::optional<std::string>& background);

// The load_dashboard reply: compact JSON with "items" first, then "background".
Result<std::string> dashboard_reply(const DashboardData& dashboard);

}  // namespace quenzar
