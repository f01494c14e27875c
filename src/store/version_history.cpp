/*
 * Keeps earlier states of the dashboard file in a directory, with the UTC time of each in its
 * name. Those names are the only index: version_time reads back what version_name wrote and other
 * files are passed over. keep_version adds a state, prune_versions thins them out, and
 * versions_reply and version_reply turn them into JSON. VersionPace is asked before a save whether
 * the replaced state deserves a version, and must be told afterwards of the save. The list's
 * entries are remembered for the whole process behind a mutex.
 */
#include "store/version_history.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "common/json_text.hpp"
#include "common/system_error.hpp"
#include "common/unique_fd.hpp"
#include "store/atomic_file.hpp"
#include "store/dashboard_store.hpp"

namespace quenzar {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "dashboard-";
constexpr std::string_view kSuffix = ".json";

// Rounds down where C++ division rounds towards zero: floor_div(-1, 1000) is -1, not 0. Times
// before 1970 thus fall in the right second and day. `b` must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Does no checks: callers pass digits only, and at most four of them, so the value can't overflow.
int number_of(std::string_view text) {
    int value = 0;
    for (char c : text) value = value * 10 + (c - '0');
    return value;
}

// "2026-12-15T10:30:00.123Z"
std::string iso_time(std::int64_t time_ms) {
    // The milliseconds are what is left after rounding down, so they stay within 0 to 999: -1
    // gives second -1 and 999 ms, "1969-12-31T23:59:59.999Z".
    const std::time_t seconds = static_cast<std::time_t>(floor_div(time_ms, 1000));
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(time_ms - floor_div(time_ms, 1000) * 1000));
    return text;
}

// Copies `source` into the new file `fd`, in the kernel when it can (sharing blocks where the
// file system allows), else through a buffer.
Status copy_contents(int source, int fd) {
    for (;;) {
        // Null offsets make the kernel move both files' own positions. The next round continues
        // from there, and so does the buffer loop below if the kernel gives up part way.
        const ssize_t copied = ::copy_file_range(source, nullptr, fd, nullptr, 1 << 30, 0);
        if (copied > 0) continue;
        if (copied == 0) return ok_status();
        if (errno == EINTR) continue;
        // These errors say that the kernel can't copy between these two files, not that the copy
        // failed, so the buffer takes over.
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
        return Status::fail(system_error_text(errno));
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(source, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return Status::fail(system_error_text(errno));
        }
        if (got == 0) return ok_status();
        if (auto written = write_all(fd, std::string_view(buffer, static_cast<std::size_t>(got))); !written) {
            return written;
        }
    }
}

// Used by keep_version when no hard link can be made. The copy takes the first free name for its
// millisecond and is returned under it.
Result<fs::path> copy_version(const fs::path& current, const fs::path& directory, std::int64_t time_ms) {
    using R = Result<fs::path>;
    UniqueFd source(::open(current.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!source) return R::fail(system_error_text(errno));
    // An unnamed file gets its name only once it is complete; without that, a named one that
    // is removed again on failure.
    UniqueFd fd(::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    const bool unnamed = static_cast<bool>(fd);
    fs::path named;
    // Runs only where the directory's file system gave no unnamed file. O_EXCL refuses a name
    // already taken, so an existing version is never overwritten and the next number is tried.
    for (int number = 1; !unnamed && number <= 1000; ++number) {
        named = directory / version_name(time_ms, number);
        fd = UniqueFd(::open(named.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
        if (fd) break;
        if (errno != EEXIST) return R::fail(system_error_text(errno));
    }
    if (!fd) return R::fail(system_error_text(EEXIST));
    auto copied = copy_contents(source.get(), fd.get());
    // An unnamed file is flushed before it is linked, so its name can't appear ahead of its
    // contents.
    if (copied && ::fsync(fd.get()) != 0) copied = Status::fail(system_error_text(errno));
    if (!copied) {
        if (!unnamed) ::unlink(named.c_str());
        return R::fail(copied.error());
    }
    if (!unnamed) return R::ok(named);
    // Linking through /proc gives the open file its name without the privilege that linking a bare
    // descriptor calls for. AT_SYMLINK_FOLLOW is required, or the link would be to the /proc entry
    // itself.
    const std::string handle = "/proc/self/fd/" + std::to_string(fd.get());
    for (int number = 1; number <= 1000; ++number) {
        const fs::path path = directory / version_name(time_ms, number);
        if (::linkat(AT_FDCWD, handle.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return R::ok(path);
        if (errno != EEXIST) return R::fail(system_error_text(errno));
    }
    return R::fail(system_error_text(EEXIST));
}

// Newest first. Versions of the same millisecond are numbered in the order they were kept, without
// leading zeros, so among them a longer name is a later one ("...Z-10.json" after "...Z-9.json",
// both after the unnumbered first).
bool newer_first(const StoredVersion& a, const StoredVersion& b) {
    if (a.time_ms != b.time_ms) return a.time_ms > b.time_ms;
    if (a.name.size() != b.name.size()) return a.name.size() > b.name.size();
    return a.name > b.name;
}

// FNV-1a, 64 bits.
struct Fingerprint {
    std::uint64_t value = 14695981039346656037ull;
    void add(std::string_view bytes) {
        for (unsigned char c : bytes) value = (value ^ c) * 1099511628211ull;
        // The byte 0xff does not occur in UTF-8 text, so it can't be mistaken for part of a key or
        // value.
        value = (value ^ 0xff) * 1099511628211ull;  // ends each part, so "ab"+"c" is not "a"+"bc"
    }
    // 48 bits, which a JavaScript number holds exactly, as hexadecimal text.
    std::string text() const {
        char digits[17];
        std::snprintf(digits, sizeof digits, "%012llx", static_cast<unsigned long long>(value >> 16));
        return digits;
    }
};

bool is_section(const nlohmann::json& item) {
    if (!item.is_object()) return false;
    const auto kind = item.find("kind");
    // Comparing a `kind` that is not a string gives false and does not throw.
    return kind != item.end() && *kind == "section";
}

// What the page needs to tell two versions apart without reading them whole: for each item, in
// order, [id, title, fingerprint of everything else, 1 for a section heading]. A section folded or
// unfolded is not a change of the dashboard worth listing.
nlohmann::json outline_of(const nlohmann::json& items) {
    nlohmann::json outline = nlohmann::json::array();
    if (!items.is_array()) return outline;
    for (const auto& item : items) {
        Fingerprint print;
        nlohmann::json id = nullptr, title = nullptr;
        const bool section = is_section(item);
        if (item.is_object()) {
            // The JSON library walks an object's keys in sorted order, so two items that differ
            // only in the order of their keys get the same fingerprint.
            for (const auto& [key, value] : item.items()) {
                // The id goes on into the fingerprint too. The title does not, so a renamed item
                // differs in its second field alone.
                if (key == "id") id = value;
                if (key == "title") {
                    title = value;
                    continue;
                }
                if (section && key == "folded") continue;
                print.add(key);
                print.add(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            }
        } else {
            // An item that is not an object keeps a null id and title and is fingerprinted whole.
            print.add(item.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
        // The braces make an array here: the library builds an object only when each element is
        // itself a pair starting with a string.
        nlohmann::json entry = {std::move(id), std::move(title), print.text()};
        if (section) entry.push_back(1);
        outline.push_back(std::move(entry));
    }
    return outline;
}

}  // namespace

// Drops '-' and ':' from the ISO time: "2026-12-15T10:30:00.123Z" gives
// "dashboard-20261215T103000.123Z.json", and number 2 gives
// "dashboard-20261215T103000.123Z-2.json".
std::string version_name(std::int64_t time_ms, int number) {
    const std::string iso = iso_time(time_ms);  // 2026-12-15T10:30:00.123Z
    std::string name(kPrefix);
    for (char c : iso) {
        if (c != '-' && c != ':') name += c;
    }
    if (number > 1) name += "-" + std::to_string(number);
    name += kSuffix;
    return name;
}

std::optional<std::int64_t> version_time(std::string_view name) {
    // dashboard-YYYYMMDDTHHMMSS.mmmZ[-N].json
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return std::nullopt;
    // The prefix ends in '-', which ".json" does not contain, so the two can't overlap and the
    // length can't wrap below zero.
    std::string_view stamp = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    int number = 1;
    // The stamp alone is 20 characters: 8 for the date, 'T', 6 for the clock, '.', 3 for the
    // milliseconds and 'Z'. What follows must be '-' and one to four digits; a bare '-' leaves
    // `digits` empty and is refused.
    if (stamp.size() > 20) {
        const std::string_view digits = stamp.substr(21);
        if (stamp[20] != '-' || !all_digits(digits) || digits.size() > 4) return std::nullopt;
        number = number_of(digits);
        stamp = stamp.substr(0, 20);
    }
    if (stamp.size() != 20 || stamp[8] != 'T' || stamp[15] != '.' || stamp[19] != 'Z') return std::nullopt;
    const std::string_view date = stamp.substr(0, 8), clock = stamp.substr(9, 6), millis = stamp.substr(16, 3);
    if (!all_digits(date) || !all_digits(clock) || !all_digits(millis)) return std::nullopt;
    std::tm parts{};
    parts.tm_year = number_of(date.substr(0, 4)) - 1900;
    parts.tm_mon = number_of(date.substr(4, 2)) - 1;
    parts.tm_mday = number_of(date.substr(6, 2));
    parts.tm_hour = number_of(clock.substr(0, 2));
    parts.tm_min = number_of(clock.substr(2, 2));
    parts.tm_sec = number_of(clock.substr(4, 2));
    // timegm carries fields that are out of range, turning 30 February 2026 into 2 March. Writing
    // the name again from the result therefore shows a difference, which the next test refuses.
    const std::int64_t time = static_cast<std::int64_t>(::timegm(&parts)) * 1000 + number_of(millis);
    // Only the one spelling the program writes counts: no 32nd of a month, no "-1" or "-02".
    if (version_name(time, number) != name) return std::nullopt;
    return time;
}

// Numbers days by local midnight. The offset is the one in force at that moment, summer time
// included: 23:30 UTC on 1 January 1970 at one hour ahead is 84600 + 3600 = 88200 seconds, which
// is day 1.
DayOf local_days() {
    return [](std::int64_t time_ms) {
        const std::time_t seconds = static_cast<std::time_t>(floor_div(time_ms, 1000));
        std::tm parts{};
        ::localtime_r(&seconds, &parts);
        return floor_div(static_cast<std::int64_t>(seconds) + parts.tm_gmtoff, 86400);
    };
}

// Only decides and touches no file: returns the names to delete. A version stays if it is among
// the newest `recent` or is the last one of a recent day, and then only while the total fits in
// `max_bytes`.
std::vector<std::string> versions_to_prune(std::vector<StoredVersion> versions, std::int64_t now_ms,
                                           const DayOf& day_of, const HistoryLimits& limits) {
    std::sort(versions.begin(), versions.end(), newer_first);
    std::vector<bool> kept(versions.size(), false);
    const std::int64_t today = day_of(now_ms);
    std::set<std::int64_t> days_kept;
    for (std::size_t i = 0; i < versions.size(); ++i) {
        if (i < limits.recent) kept[i] = true;
        const std::int64_t day = day_of(versions[i].time_ms);
        // Going newest first, the first version met on a day is that day's last. With `days` at 3
        // and today being day 100, days 98 to 100 count and day 97 does not. A version already
        // kept as recent still takes its day's place, so no second one is kept for that day.
        if (today - day < limits.days && days_kept.insert(day).second) kept[i] = true;
    }
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < versions.size(); ++i) {
        if (kept[i]) total += versions[i].bytes;
    }
    // Gives up the oldest kept versions until the rest fits: sizes 4, 4, 4 with a limit of 10 lose
    // the last and leave 8. Even the newest goes if it alone is over the limit.
    for (std::size_t i = versions.size(); i-- > 0 && total > limits.max_bytes;) {
        if (!kept[i]) continue;
        kept[i] = false;
        total -= versions[i].bytes;
    }
    std::vector<std::string> dropped;
    for (std::size_t i = 0; i < versions.size(); ++i) {
        if (!kept[i]) dropped.push_back(versions[i].name);
    }
    return dropped;
}

std::vector<StoredVersion> stored_versions(const fs::path& directory) {
    std::vector<StoredVersion> versions;
    DIR* listing = ::opendir(directory.c_str());
    // A directory that can't be opened, such as one not made yet, counts as having no versions.
    if (listing == nullptr) return versions;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        const auto time = version_time(name);
        if (!time) continue;
        struct stat status {};
        // Symbolic links are not followed, so a link with a fitting name is left out like a
        // directory.
        if (::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) {
            continue;
        }
        versions.push_back(
            StoredVersion{std::string(name), *time, static_cast<std::uint64_t>(status.st_size),
                          static_cast<std::uint64_t>(status.st_ino),
                          static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec});
    }
    ::closedir(listing);
    std::sort(versions.begin(), versions.end(), newer_first);
    return versions;
}

// A hard link costs no copying but shares the file with `current`. A later save must therefore put
// a new file in the place of `current`; writing into it would change the version too.
Result<fs::path> keep_version(const fs::path& current, const fs::path& directory, std::int64_t time_ms) {
    using R = Result<fs::path>;
    if (::mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) return R::fail(system_error_text(errno));
    for (int number = 1; number <= 1000; ++number) {
        const fs::path path = directory / version_name(time_ms, number);
        // link refuses a name that exists, so a second version in the same millisecond moves on to
        // "-2", and two processes can't take the same name.
        if (::link(current.c_str(), path.c_str()) == 0) return R::ok(path);
        if (errno == EEXIST) continue;
        // Another file system, or one without hard links: a copy instead.
        if (errno == EXDEV || errno == EPERM || errno == EMLINK || errno == EOPNOTSUPP) {
            return copy_version(current, directory, time_ms);
        }
        return R::fail(system_error_text(errno));
    }
    return R::fail(system_error_text(EEXIST));
}

// A file that can't be deleted is passed over; it is listed again, and so tried again, at the next
// call.
void prune_versions(const fs::path& directory, std::int64_t now_ms, const DayOf& day_of, const HistoryLimits& limits) {
    for (const auto& name : versions_to_prune(stored_versions(directory), now_ms, day_of, limits)) {
        ::unlink((directory / name).c_str());
    }
}

namespace {

// The list's entry of one version: name, time, tiles and the outline, or the error.
std::string version_entry(const fs::path& directory, const StoredVersion& version, bool& readable) {
    nlohmann::json entry = {{"name", version.name}, {"time", iso_time(version.time_ms)}, {"bytes", version.bytes}};
    auto content = read_whole_file(directory / version.name);
    // A read error is carried in the same result as a parse error, so both end up in "error"
    // below.
    auto parsed = content ? parse_dashboard(content.value()) : Result<DashboardData>::fail(content.error());
    readable = static_cast<bool>(parsed);
    if (parsed) {
        // Section headings are items of the list but not tiles.
        const auto& items = parsed.value().items;
        std::size_t tiles = 0;
        if (items.is_array()) {
            for (const auto& item : items) {
                if (!is_section(item)) ++tiles;
            }
        }
        entry["tiles"] = tiles;
        entry["outline"] = outline_of(items);
        const auto& background = parsed.value().background;
        if (background) {
            Fingerprint print;
            print.add(*background);
            entry["background"] = print.text();
        } else {
            // Null says that there is no background, which differs from the fingerprint of an
            // empty one.
            entry["background"] = nullptr;
        }
    } else {
        entry["tiles"] = nullptr;
        entry["error"] = parsed.error();
    }
    return entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Versions are written once and never changed, so the entries of the readable ones are kept for
// the next time the dialog opens: only the versions kept since are read then.
struct RememberedEntry {
    // Inode, modification time and size must all match before the text is used again, so a
    // different file under an old name is read afresh.
    std::uint64_t inode = 0;
    std::int64_t modified_ns = 0;
    std::uint64_t bytes = 0;
    std::string text;
};
std::mutex remembered_mutex;
std::map<fs::path, std::map<std::string, RememberedEntry>> remembered;

}  // namespace

Result<std::string> versions_reply(const fs::path& directory) {
    const auto versions = stored_versions(directory);
    std::map<std::string, RememberedEntry> known;
    {
        std::lock_guard lock(remembered_mutex);
        // Works on a copy so that the mutex is not held while files are read.
        known = remembered[directory];
    }
    // Filled only from the current listing, so entries of deleted versions drop out when it
    // replaces the old map.
    std::map<std::string, RememberedEntry> now;
    std::string reply = "[";
    for (const auto& version : versions) {
        const auto found = known.find(version.name);
        std::string text;
        if (found != known.end() && found->second.inode == version.inode &&
            found->second.modified_ns == version.modified_ns && found->second.bytes == version.bytes) {
            text = std::move(found->second.text);
        } else {
            bool readable = false;
            text = version_entry(directory, version, readable);
            if (!readable) {
                // An error may pass (a permission put right): read it again next time.
                if (reply.size() > 1) reply += ',';
                reply += text;
                continue;
            }
        }
        if (reply.size() > 1) reply += ',';
        reply += text;
        // The text is moved away here, so it must already have been added to the reply.
        now[version.name] = RememberedEntry{version.inode, version.modified_ns, version.bytes, std::move(text)};
    }
    reply += ']';
    {
        std::lock_guard lock(remembered_mutex);
        // If two calls overlap, the later one's map stays. Entries missing from it only have to be
        // read again.
        remembered[directory] = std::move(now);
    }
    return Result<std::string>::ok(std::move(reply));
}

Result<std::string> version_reply(const fs::path& directory, std::string_view name) {
    // A name that passes is exactly one that version_name writes, so it holds no '/' and the path
    // stays inside `directory`.
    if (!version_time(name)) return Result<std::string>::fail(version_not_found_text);
    int error = 0;
    auto content = read_whole_file(directory / std::string(name), &error);
    if (!content) {
        // A version may be deleted between the listing and this request, so a missing file gets
        // the same answer as an unknown name.
        return Result<std::string>::fail(error == ENOENT ? std::string(version_not_found_text) : content.error());
    }
    auto parsed = parse_dashboard(content.value());
    if (!parsed) return Result<std::string>::fail(parsed.error());
    return dashboard_reply(parsed.value());
}

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// True when the file being replaced is not the one last written here, when the last save is at
// least `quiet_ms_` old, or when the run of saves has reached `longest_ms_`. With 60000 and
// 600000, saves ten seconds apart give false until 600 seconds after `run_from_`.
bool VersionPace::keeps(const FileStamp& replaced) const {
    std::lock_guard lock(mutex_);
    if (!written_ || *written_ != replaced) return true;
    const std::int64_t now = clock_();
    // A clock set back makes the elapsed time negative; that counts as a pause, so a version is
    // kept.
    if (now < saved_at_ || now - saved_at_ >= quiet_ms_) return true;
    return now < run_from_ || now - run_from_ >= longest_ms_;
}

// Call after each save, with `kept` telling whether the replaced state became a version.
// `saved_at_` moves at each save but `run_from_` only when a run starts; moving it each time would
// keep `longest_ms_` from being reached in steady editing.
void VersionPace::saved(const FileStamp& written, bool kept) {
    std::lock_guard lock(mutex_);
    const std::int64_t now = clock_();
    // The very first file starts a run too, as if it had kept the nothing before it.
    if (kept || !written_) run_from_ = now;
    written_ = written;
    saved_at_ = now;
}

}  // namespace quenzar
