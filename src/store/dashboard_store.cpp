#include "store/dashboard_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/huge_pages.hpp"
#include "common/json_text.hpp"
#include "common/system_error.hpp"
#include "store/atomic_file.hpp"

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

Result<DashboardData> parse_dashboard(std::string_view text) {
    auto parsed = json_text::parse(text);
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
    // A dashboard that cannot be written or read back (items that are not a list, text that is
    // not UTF-8, nesting too deep) is refused before anything on disk is touched.
    if (!items.is_array()) return Status::fail("the dashboard's items are not a list");
    CountingSink check;
    if (auto writable = write_dashboard(check, items, background); !writable) return writable;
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
    std::string transient_error;
    switch (check_existing(target, transient_error)) {
        case Existing::missing_or_valid:
            break;
        case Existing::unknown:
            return Status::fail(transient_error);
        case Existing::invalid:
            if (auto kept = keep_aside(target, utc_stamp()); !kept) return Status::fail(kept.error());
            break;
    }
    return replace_file_atomically(target, [&](int fd) {
        FileSink sink(fd);
        if (auto written = write_dashboard(sink, items, background); !written) return written;
        return sink.status();
    });
}

}  // namespace quenzar
