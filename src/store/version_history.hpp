#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "store/file_stamp.hpp"

namespace quenzar {

// Earlier versions of the dashboard live in this folder of the data directory, one file each,
// named after the UTC time they were replaced: "dashboard-20261215T103000.123Z.json".
inline constexpr const char* versions_directory_name = "backups";

struct HistoryLimits {
    std::size_t recent = 20;                         // the newest versions, whatever their age
    int days = 14;                                   // the newest version of each of these days, today included
    std::uint64_t max_bytes = 200ull * 1024 * 1024;  // all versions together: the oldest go first
};

struct StoredVersion {
    std::string name;
    std::int64_t time_ms = 0;  // when it was replaced, milliseconds since the epoch
    std::uint64_t bytes = 0;
    // Which file it is and when it was last written: a version read once need not be read again.
    std::uint64_t inode = 0;
    std::int64_t modified_ns = 0;
};

// The file name of a version replaced at `time_ms`; `number` > 1 tells apart versions replaced
// within the same millisecond ("...123Z-2.json").
std::string version_name(std::int64_t time_ms, int number = 1);

// The time a version's file name stands for; empty for every other name (".." and names with a
// slash included), so a name from the page can only ever reach a file of the folder.
std::optional<std::int64_t> version_time(std::string_view name);

// The calendar day a time falls on, as a day number; the user's local days in the program.
using DayOf = std::function<std::int64_t(std::int64_t time_ms)>;
DayOf local_days();

// The versions to delete so that what is left follows `limits`: the newest `recent` versions and
// the newest version of each of the last `days` days are kept, then the oldest of those go until
// they hold no more than `max_bytes` together.
std::vector<std::string> versions_to_prune(std::vector<StoredVersion> versions, std::int64_t now_ms,
                                           const DayOf& day_of, const HistoryLimits& limits = {});

// The versions in `directory`, newest first; files with other names are left out.
std::vector<StoredVersion> stored_versions(const std::filesystem::path& directory);

// Keeps the file at `current` as a version in `directory` (created when missing), replaced at
// `time_ms`: a second link to the same file when possible, so nothing is copied, else a copy
// that appears under its name only once complete. Returns the version's path.
Result<std::filesystem::path> keep_version(const std::filesystem::path& current, const std::filesystem::path& directory,
                                           std::int64_t time_ms);

// Deletes the versions `versions_to_prune` names.
void prune_versions(const std::filesystem::path& directory, std::int64_t now_ms, const DayOf& day_of,
                    const HistoryLimits& limits = {});

// The list the page shows, newest first, as JSON: [{"name", "time" (ISO 8601, UTC), "tiles", "bytes",
// "outline", "background"}]. "tiles" is the number of tiles, or null with an "error" text (and no
// outline) for a version that cannot be read. "outline" lists the items in order as [id, title,
// fingerprint, 1 for a section heading]: the fingerprint stands for all the item holds but its
// title (and a section's folding), so the page can tell what changed from one version to the next
// without reading both. "background" is a fingerprint of the background, or null for none.
// A version is read once per program: its entry is remembered while the file stays the same.
Result<std::string> versions_reply(const std::filesystem::path& directory);

// One version as load_dashboard replies with it. Unknown names fail with version_not_found_text.
Result<std::string> version_reply(const std::filesystem::path& directory, std::string_view name);

inline constexpr const char* version_not_found_text = "Versione precedente non trovata";

std::int64_t now_ms();

// Which saves keep the file they replace as a version. Saves that follow one another with less
// than `quiet` between them (a drag, a rename, the next drag...) make one version: the first of
// them keeps the state from before, the others replace states that lasted less than `quiet`.
//
// Nothing that matters is lost:
// - every save still writes dashboard.json whole, so the latest state is always there;
// - the first save after a quiet period keeps the state that lasted through it, before it is
//   replaced; a crash or a quit during the run of saves leaves that version and the latest state
//   on disk, and the next program starts with no run: its first save keeps what it finds;
// - a file this pace did not see written (another program's, or the content written back after
//   another program deleted the file) is always kept;
// - a run of saves that goes on for `longest` keeps a version anyway, so hours of editing without
//   a pause are not one version;
// - a clock set back counts as a pause.
class VersionPace {
public:
    using Clock = std::function<std::int64_t()>;

    explicit VersionPace(Clock clock = now_ms, std::int64_t quiet_ms = 2 * 60 * 1000,
                         std::int64_t longest_ms = 10 * 60 * 1000)
        : clock_(std::move(clock)), quiet_ms_(quiet_ms), longest_ms_(longest_ms) {}

    // Whether the save about to replace the file with stamp `replaced` keeps it as a version.
    bool keeps(const FileStamp& replaced) const;
    // After a save wrote the file with stamp `written`; `kept` tells whether it kept a version.
    void saved(const FileStamp& written, bool kept);

private:
    mutable std::mutex mutex_;
    Clock clock_;
    std::int64_t quiet_ms_;
    std::int64_t longest_ms_;
    std::optional<FileStamp> written_;  // the file the last save wrote
    std::int64_t saved_at_ = 0;         // when
    std::int64_t run_from_ = 0;         // when the run of saves it belongs to kept its version
};

}  // namespace quenzar
