#include "store/dashboard_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "common/huge_pages.hpp"
#include "common/json_text.hpp"
#include "common/system_error.hpp"
#include "common/translation.hpp"
#include "common/unique_fd.hpp"
#include "store/atomic_file.hpp"
#include "store/version_history.hpp"

namespace quenzar {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Writes the dashboard file's text to a sink: member by member rather than through a new
// object, so the items are not copied. "background" sorts before "items".
Status write_dashboard(json_text::TextSink& sink, const json& items, const std::optional<std::string>& background) {
    sink.write("{\n  \"background\": ");
    if (background) {
        if (auto written = json_text::write_string(sink, *background); !written) return written;
    } else {
        sink.write("null");
    }
    sink.write(",\n  \"items\": ");
    if (auto written = json_text::write(sink, items, json_text::Layout::pretty, 1); !written) {
        return written;
    }
    sink.write("\n}");
    return ok_status();
}

class CountingSink final : public json_text::TextSink {
public:
    void write(std::string_view text) override { size += text.size(); }
    std::size_t size = 0;
};

class StringSink final : public json_text::TextSink {
public:
    explicit StringSink(std::string& out) : out_(out) {}
    void write(std::string_view text) override { out_.append(text); }

private:
    std::string& out_;
};

// Streams the text into the file, so that no second copy of a large dashboard is made in memory.
// The first write error stops the writing and is kept.
class FileSink final : public json_text::TextSink {
public:
    explicit FileSink(int fd) : fd_(fd) {}
    void write(std::string_view text) override {
        if (status_) status_ = write_all(fd_, text);
    }
    const Status& status() const { return status_; }

private:
    int fd_;
    Status status_ = ok_status();
};

// Saves go to the file a symbolic link leads to, so that replacing the file keeps the link. A
// link whose file does not exist yet leads to where that file is created.
fs::path write_target(const fs::path& path) {
    struct stat link {};
    struct stat file {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    if (::stat(path.c_str(), &file) == 0) {
        if (!S_ISREG(file.st_mode)) return path;
        std::error_code error;
        fs::path resolved = fs::canonical(path, error);
        return error ? path : resolved;
    }
    if (errno != ENOENT) return path;
    // Dangling: follow the chain of links by hand, as the kernel would.
    fs::path at = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        const fs::path next = fs::read_symlink(at, error);
        if (error) return at;
        at = next.is_absolute() ? next : at.parent_path() / next;
        if (::lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return at;
    }
    return path;
}

// What makes a well-formed file not a dashboard, or nullptr: the page needs an object whose items,
// when present, are a list.
const char* shape_error(const json& value) {
    if (!value.is_object()) return "the dashboard's top level is not an object";
    const auto& members = value.get_ref<const json::object_t&>();
    if (auto items = members.find("items"); items != members.end() && !items->second.is_array()) {
        return "the dashboard's items are not a list";
    }
    return nullptr;
}

// Whether the file a save is about to replace is one that load_dashboard accepts.
enum class Existing { missing_or_valid, invalid, unknown };

// Failures that say nothing about the file itself: the save stops instead of keeping a
// perfectly good file aside.
bool is_transient(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == EAGAIN || error == EINTR;
}

Existing check_existing(const fs::path& path, std::string& transient_error) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return Existing::missing_or_valid;
        if (is_transient(errno)) {
            transient_error = system_error_text(errno);
            return Existing::unknown;
        }
        return Existing::invalid;
    }
    int error = 0;
    auto content = read_whole_file(path, &error);
    if (!content) {
        if (is_transient(error)) {
            transient_error = content.error();
            return Existing::unknown;
        }
        return Existing::invalid;
    }
    auto outline = json_text::parse_outline(content.value());
    return outline && shape_error(outline.value()) == nullptr ? Existing::missing_or_valid : Existing::invalid;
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

namespace {

// As parse_dashboard; `unparsed` tells text that is not JSON at all (a file cut short is) from a
// well-formed value that is not a dashboard.
Result<DashboardData> parse_dashboard_text(std::string_view text, bool& unparsed) {
    auto parsed = json_text::parse(text);
    unparsed = !parsed;
    if (!parsed) return Result<DashboardData>::fail(parsed.error());
    DashboardData dashboard;
    json& value = parsed.value();
    if (const char* error = shape_error(value)) return Result<DashboardData>::fail(error);
    {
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

}  // namespace

Result<DashboardData> parse_dashboard(std::string_view text) {
    bool unparsed = false;
    return parse_dashboard_text(text, unparsed);
}

Result<std::string> serialise_dashboard(const json& items, const std::optional<std::string>& background) {
    CountingSink counter;
    if (auto written = write_dashboard(counter, items, background); !written) {
        return Result<std::string>::fail(written.error());
    }
    std::string out;
    reserve_large(out, counter.size);
    StringSink sink(out);
    write_dashboard(sink, items, background);
    return Result<std::string>::ok(std::move(out));
}

Result<std::string> dashboard_reply(const DashboardData& dashboard) {
    std::string out = "{\"items\":";
    if (auto written = json_text::append(out, dashboard.items, json_text::Layout::compact, 1); !written) {
        return Result<std::string>::fail(written.error());
    }
    out += ",\"background\":";
    if (!dashboard.background) {
        out += "null";
    } else if (auto written = json_text::append_string(out, *dashboard.background); !written) {
        return Result<std::string>::fail(written.error());
    }
    out += '}';
    return Result<std::string>::ok(std::move(out));
}

Result<fs::path> versions_path(const DataDirectory& data_directory) {
    auto path = data_path(data_directory);
    if (!path) return path;
    return Result<fs::path>::ok(path.value().parent_path() / versions_directory_name);
}

namespace {

// Whether the file's content changed less than `settle` ago (a clock set back counts as recent
// too). The modification time, not the change time: keeping a file aside adds a link, which
// changes the latter.
bool changed_lately(const struct stat& file, std::chrono::milliseconds settle) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t age_ns = (static_cast<std::int64_t>(now.tv_sec) - file.st_mtim.tv_sec) * 1'000'000'000 +
                                (now.tv_nsec - file.st_mtim.tv_nsec);
    const std::int64_t settle_ns = std::chrono::nanoseconds(settle).count();
    return age_ns < settle_ns && age_ns > -settle_ns;
}

// A file the page cannot have: kept aside (once: a second look finds the name it already has),
// and the error says where, so the next save may replace it.
Result<DashboardData> judged_unreadable(const fs::path& target, const std::string& error, SeenStamp& seen) {
    auto kept = kept_aside_as(target);
    if (!kept) {
        auto made = keep_aside(target, utc_stamp());
        if (!made) return Result<DashboardData>::fail(error);
        kept = made.value();
    }
    // Keeping it aside may have moved it: what is there now is what the page has been told of.
    if (const auto now = stamp_of(target)) seen.remember(*now);
    return Result<DashboardData>::fail(error + tr("; il file è stato messo da parte come {}", kept->string()));
}

bool same_file(int fd, const struct stat& file) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && status.st_dev == file.st_dev && status.st_ino == file.st_ino;
}

// Keeps the file now at `target` open in `seen` when it is the one described by `file`.
void hold_current(SeenStamp& seen, const fs::path& target, const struct stat& file) {
    UniqueFd fd(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd && same_file(fd.get(), file)) seen.hold(std::move(fd));
}

// Copies the whole of `source` (from its start, whatever its offset) into `fd`.
Status copy_whole(int source, int fd) {
    char buffer[1 << 16];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(source, buffer, sizeof buffer, at);
        if (got < 0) {
            if (errno == EINTR) continue;
            return Status::fail(system_error_text(errno));
        }
        if (got == 0) return ok_status();
        if (auto written = write_all(fd, std::string_view(buffer, static_cast<std::size_t>(got))); !written) {
            return written;
        }
        at += got;
    }
}

}  // namespace

Result<DashboardData> load_dashboard(const DataDirectory& data_directory, SeenStamp* seen,
                                     std::chrono::milliseconds settle) {
    auto path = data_path(data_directory);
    if (!path) return Result<DashboardData>::fail(path.error());
    struct stat status {};
    if (::stat(path.value().c_str(), &status) != 0) {
        if (seen != nullptr && (errno == ENOENT || errno == ENOTDIR)) {
            seen->remember(FileStamp{});
            // Not an empty dashboard: the page keeps what it shows, and the held content is
            // kept as a version by the next save.
            if (seen->holds_file()) return Result<DashboardData>::fail(dashboard_deleted_text);
        }
        return Result<DashboardData>::ok(DashboardData{});
    }
    // Opened before the read and held once the read shows it is the same file.
    UniqueFd held;
    if (seen != nullptr) held.reset(::open(path.value().c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat opened {};
    int error = 0;
    auto content = read_whole_file(path.value(), &error, &opened);
    if (seen == nullptr) {
        if (!content) return Result<DashboardData>::fail(content.error());
        return parse_dashboard(content.value());
    }
    if (opened.st_mode != 0) seen->remember(stamp_of(opened));
    const fs::path target = write_target(path.value());
    if (!content) {
        if (is_transient(error)) return Result<DashboardData>::fail(content.error());
        return judged_unreadable(target, content.error(), *seen);
    }
    bool unparsed = false;
    auto parsed = parse_dashboard_text(content.value(), unparsed);
    if (parsed) {
        if (held && same_file(held.get(), opened)) seen->hold(std::move(held));
        return parsed;
    }
    // Another program writing the file in place shows it cut short for a moment.
    if (unparsed && changed_lately(opened, settle)) return Result<DashboardData>::fail(dashboard_writing_text);
    return judged_unreadable(target, parsed.error(), *seen);
}

std::vector<fs::path> dashboard_paths(const DataDirectory& data_directory) {
    auto path = data_path(data_directory);
    if (!path) return {};
    std::vector<fs::path> paths{path.value()};
    if (fs::path target = write_target(path.value()); target != path.value()) paths.push_back(std::move(target));
    return paths;
}

bool changed_since_seen(const DataDirectory& data_directory, const SeenStamp& seen) {
    const auto remembered = seen.get();
    if (!remembered) return false;
    auto path = data_path(data_directory);
    if (!path) return false;
    const auto now = stamp_of(path.value());
    return now && *now != *remembered;
}

Status save_dashboard(const DataDirectory& data_directory, const json& items,
                      const std::optional<std::string>& background, const SaveOptions& options) {
    // A dashboard that cannot be written or read back (items that are not a list, text that is
    // not UTF-8, nesting too deep) is refused before anything on disk is touched.
    if (!items.is_array()) return Status::fail("the dashboard's items are not a list");
    CountingSink check;
    if (auto writable = write_dashboard(check, items, background); !writable) return writable;
    auto path = data_path(data_directory);
    if (!path) return Status::fail(path.error());
    const fs::path target = write_target(path.value());

    // The file must still be the one the page last had; checked again just before the rename.
    std::optional<FileStamp> expected = options.seen != nullptr ? options.seen->get() : std::nullopt;
    const auto unchanged = [&]() -> Status {
        if (!expected) return ok_status();
        const auto now = stamp_of(target);
        return now && *now != *expected ? Status::fail(dashboard_changed_text) : ok_status();
    };
    if (auto checked = unchanged(); !checked) return checked;

    // Deleted by another program, and the page was told so: the content the file last had comes
    // back first, so that the replacement below keeps it among the versions.
    if (expected && !expected->exists) {
        if (UniqueFd last = options.seen->held_file()) {
            struct stat restored {};
            auto written = replace_file_atomically(
                target, [&](int fd) { return copy_whole(last.get(), fd); }, &restored,
                [&]() -> Status { return unchanged(); });
            if (!written) return written;
            expected = stamp_of(restored);
            options.seen->remember(*expected);
        }
    }

    remove_stale_temporaries(target);
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0) {
        // A file the user made read-only stays as it is, as it would with a write in place.
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            return Status::fail(system_error_text(errno));
        }
    }
    std::string transient_error;
    bool replaces_a_version = false;
    switch (check_existing(target, transient_error)) {
        case Existing::missing_or_valid:
            replaces_a_version = ::stat(target.c_str(), &status) == 0 && S_ISREG(status.st_mode);
            break;
        case Existing::unknown:
            return Status::fail(transient_error);
        case Existing::invalid:
            // The page was told what is there: a file load_dashboard has kept aside is replaced,
            // any other (one perhaps still being written) waits for the page to look again.
            if (expected) {
                if (!kept_aside_as(target)) return Status::fail(dashboard_changed_text);
                break;
            }
            if (auto kept = keep_aside(target, utc_stamp()); !kept) return Status::fail(kept.error());
            break;
    }

    const auto versions = path.value().parent_path() / versions_directory_name;
    const bool keep_version_first = options.keep_versions && replaces_a_version &&
                                    (options.pace == nullptr || options.pace->keeps(stamp_of(status)));
    const std::int64_t now = now_ms();
    fs::path kept_version;
    struct stat written {};
    auto replaced = replace_file_atomically(
        target,
        [&](int fd) {
            FileSink sink(fd);
            if (auto wrote = write_dashboard(sink, items, background); !wrote) return wrote;
            return sink.status();
        },
        &written,
        [&]() -> Status {
            if (auto checked = unchanged(); !checked) return checked;
            if (!keep_version_first) return ok_status();
            // The history is a safety net: failing to keep a version must not stop the save.
            if (auto kept = keep_version(target, versions, now)) {
                kept_version = kept.value();
            } else {
                std::fprintf(stderr, "impossibile conservare la versione precedente: %s\n", kept.error().c_str());
            }
            return ok_status();
        });
    if (!replaced) {
        if (!kept_version.empty()) ::unlink(kept_version.c_str());
        return replaced;
    }
    if (options.pace != nullptr) options.pace->saved(stamp_of(written), !kept_version.empty());
    if (options.seen != nullptr) {
        options.seen->remember(stamp_of(written));
        hold_current(*options.seen, target, written);
    }
    if (options.keep_versions) prune_versions(versions, now, local_days());
    return ok_status();
}

}  // namespace quenzar
