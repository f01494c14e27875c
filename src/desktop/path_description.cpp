#include "desktop/path_description.hpp"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <vector>

#include "common/bounded_file.hpp"
#include "common/json_text.hpp"
#include "common/system_error.hpp"
#include "common/unique_fd.hpp"
#include "desktop/program_starter.hpp"

namespace quenzar {

namespace {

constexpr std::string_view kDesktopSuffix = ".desktop";

struct Description {
    const char* kind;
    std::string name;
    std::string icon;  // GIO's text form; empty for none
    bool installed = false;
};

// The last part of the path, readable whatever the file name's encoding.
std::string display_name(const std::string& path) {
    g_autofree gchar* name = g_filename_display_basename(path.c_str());
    return name != nullptr ? name : "";
}

// "report.final.pdf" -> "report.final"; a leading dot (".bashrc") is not an extension.
std::string without_extension(std::string name) {
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

// A file the user may execute that starts as a program does: an ELF binary or a script with
// "#!". Files marked executable by the file system alone (a document on a FAT drive) are not.
bool is_program(const std::string& path) {
    if (::access(path.c_str(), X_OK) != 0) return false;
    // Non-blocking and without a controlling terminal: the path is only read from, and a FIFO
    // swapped in after the first look must not stall the window.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return false;
    std::array<char, 4> head{};
    struct stat status {};
    ssize_t got = -1;
    if (::fstat(fd.get(), &status) == 0 && S_ISREG(status.st_mode)) got = ::read(fd.get(), head.data(), head.size());
    if (got >= 2 && head[0] == '#' && head[1] == '!') return true;
    return got == 4 && head[0] == '\x7f' && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
}

// Whether `path` is the file of an installed application: an entry in one of the XDG applications
// folders that GIO finds by its desktop id (not one that another of the same id hides). A link to
// such a file counts too: it starts the installed entry itself.
bool is_installed_entry(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path real = fs::canonical(path, error);
    if (error) return false;
    std::vector<fs::path> folders{fs::path(g_get_user_data_dir()) / "applications"};
    for (const gchar* const* dir = g_get_system_data_dirs(); *dir != nullptr; ++dir) {
        folders.push_back(fs::path(*dir) / "applications");
    }
    for (const fs::path& folder : folders) {
        const fs::path applications = fs::canonical(folder, error);
        if (error) continue;
        const fs::path relative = real.lexically_relative(applications);
        if (relative.empty() || *relative.begin() == "..") continue;
        // An entry in a subfolder has the folders in its id: vendor/tool.desktop is vendor-tool.desktop.
        std::string id = relative.string();
        std::replace(id.begin(), id.end(), '/', '-');
        g_autoptr(GDesktopAppInfo) found = g_desktop_app_info_new(id.c_str());
        const char* file = found != nullptr ? g_desktop_app_info_get_filename(found) : nullptr;
        if (file != nullptr && fs::canonical(file, error) == real && !error) return true;
    }
    return false;
}

// The entry a .desktop file holds when GIO can launch it (an application, not hidden).
std::optional<Description> desktop_entry(const std::string& path) {
    if (!path.ends_with(kDesktopSuffix)) return std::nullopt;
    // Read here and handed to GIO as data: GIO would open a pipe put in the file's place and wait
    // for ever, and read a file of any size whole.
    const auto text = read_bounded_file(path, desktop_entry_limit);
    if (!text) return std::nullopt;
    g_autoptr(GKeyFile) keys = g_key_file_new();
    if (!g_key_file_load_from_data(keys, text.value().data(), text.value().size(), G_KEY_FILE_NONE, nullptr)) {
        return std::nullopt;
    }
    g_autoptr(GDesktopAppInfo) entry = g_desktop_app_info_new_from_keyfile(keys);
    if (entry == nullptr) return std::nullopt;
    const char* name = g_app_info_get_name(G_APP_INFO(entry));
    Description description{"application", name != nullptr ? name : "", {}, is_installed_entry(path)};
    if (description.name.empty()) description.name = without_extension(display_name(path));
    if (GIcon* icon = g_app_info_get_icon(G_APP_INFO(entry))) {
        g_autofree gchar* text = g_icon_to_string(icon);
        if (text != nullptr) description.icon = text;
    }
    return description;
}

}  // namespace

Result<std::string> describe_path(std::string_view path_view, IconRenderer* icons) {
    const std::string path(path_view);
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
        return Result<std::string>::fail(system_error_text(EINVAL));
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return Result<std::string>::fail(system_error_text(errno));

    Description description{"file", {}, {}};
    if (S_ISDIR(status.st_mode)) {
        description = {"folder", display_name(path), {}};
    } else if (auto entry = S_ISREG(status.st_mode) ? desktop_entry(path) : std::nullopt) {
        description = std::move(*entry);
    } else if (S_ISREG(status.st_mode) && is_program(path)) {
        description = {"application", display_name(path), {}};
    } else {
        description.name = without_extension(display_name(path));
    }

    std::optional<std::string> icon;
    if (icons != nullptr && !description.icon.empty()) {
        try {
            icon = icons->data_url(description.icon);
        } catch (const std::exception&) {
            // An icon that cannot be drawn is shown as none.
        }
    }
    std::string reply = "{\"kind\":\"";
    reply += description.kind;
    reply += "\",\"name\":";
    // Names come from the entry's UTF-8 or the display form of the file name.
    if (auto written = json_text::append_string(reply, description.name); !written) {
        return Result<std::string>::fail(written.error());
    }
    reply += ",\"icon\":";
    if (icon) {
        if (auto written = json_text::append_string(reply, *icon); !written) {
            return Result<std::string>::fail(written.error());
        }
    } else {
        reply += "null";
    }
    if (description.installed) reply += ",\"installed\":true";
    reply += '}';
    return Result<std::string>::ok(std::move(reply));
}

}  // namespace quenzar
