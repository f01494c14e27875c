#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "store/file_stamp.hpp"

namespace quenzar {

class VersionPace;

// The dashboard as it crosses the bridge and as it is stored. `items` is a list whose entries are
// the page's business: they are kept as they come, whatever JSON values they are.
struct DashboardData {
    nlohmann::json items = nlohmann::json::array();
    std::optional<std::string> background;
};

// The per-user application data directory, or "unknown path".
using DataDirectory = std::function<Result<std::filesystem::path>()>;

inline constexpr const char* dashboard_file_name = "dashboard.json";

// What a save refuses with when dashboard.json changed since the program last loaded or saved it:
// the page reloads the file and shows this text.
inline constexpr const char* dashboard_changed_text = "La dashboard è cambiata su disco ed è stata ricaricata";

// What load_dashboard fails with when another program deleted dashboard.json after the program
// had it: the page keeps what it shows, and the next save first keeps the content the file last
// had among the earlier versions.
inline constexpr const char* dashboard_deleted_text = "La dashboard è stata eliminata da un altro programma";

// What load_dashboard fails with for a file that does not parse and changed moments ago: another
// program is probably still writing it, so it is not judged yet; the page asks again shortly.
inline constexpr const char* dashboard_writing_text = "La dashboard è in scrittura da parte di un altro programma";

// How long a file that does not parse must have stayed unchanged before it is judged corrupt.
inline constexpr std::chrono::milliseconds writing_settle_time{2000};

// The path of dashboard.json; creates the data directory (0777 less the umask) when missing.
Result<std::filesystem::path> data_path(const DataDirectory& data_directory);

// The folder of earlier versions, beside dashboard.json (it need not exist yet).
Result<std::filesystem::path> versions_path(const DataDirectory& data_directory);

// The stored dashboard. A missing file is an empty dashboard; an unreadable or invalid one, or one
// that is not an object with a list of items, is an error. `seen`, when given, remembers the file
// as it was read, even when its content is invalid: the page has been told what is there. Then
// also:
// - a file missing after the program had one fails with dashboard_deleted_text (until a save);
// - a file that does not parse and changed less than `settle` ago fails with dashboard_writing_text;
// - any other file that cannot be read is kept aside as dashboard.json.corrupt-<UTC time> (once),
//   and the error names where.
// Without `seen` the file is left as it is.
Result<DashboardData> load_dashboard(const DataDirectory& data_directory, SeenStamp* seen = nullptr,
                                     std::chrono::milliseconds settle = writing_settle_time);

struct SaveOptions {
    // The file as the program last loaded or saved it. When dashboard.json has changed since,
    // or is a file load_dashboard refuses and has not kept aside, the save is refused with
    // dashboard_changed_text and nothing is written; after a save it holds the new file. Nothing
    // is checked while it holds no stamp.
    SeenStamp* seen = nullptr;
    // Keeps the version being replaced in the versions folder, then prunes the folder.
    bool keep_versions = true;
    // Which saves keep a version; without it, every save does.
    VersionPace* pace = nullptr;
};

// Replaces the stored dashboard atomically; `items` must be a list. Without a seen stamp, an
// existing file that load_dashboard refuses is first kept aside as dashboard.json.corrupt-<UTC
// time>, so no save loses it. After another program deleted the file (and load_dashboard said
// so), the content the file last had is written back first and kept as an earlier version.
Status save_dashboard(const DataDirectory& data_directory, const nlohmann::json& items,
                      const std::optional<std::string>& background, const SaveOptions& options = {});

// The names under which dashboard.json can change: its own and, when it is a symbolic link, the
// file the link leads to. Empty when the data directory is unknown or cannot be made.
std::vector<std::filesystem::path> dashboard_paths(const DataDirectory& data_directory);

// Whether dashboard.json is no longer the file `seen` remembers: another program has changed,
// replaced or removed it. False while `seen` holds nothing.
bool changed_since_seen(const DataDirectory& data_directory, const SeenStamp& seen);

// The file's text rules, without the file: what load_dashboard makes of a file's bytes, and the
// exact bytes that save_dashboard writes.
Result<DashboardData> parse_dashboard(std::string_view text);
Result<std::string> serialise_dashboard(const nlohmann::json& items, const std::optional<std::string>& background);

// The load_dashboard reply: compact JSON with "items" first, then "background".
Result<std::string> dashboard_reply(const DashboardData& dashboard);

}  // namespace quenzar
