#include "desktop/program_starter.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "common/bounded_file.hpp"
#include "common/system_error.hpp"
#include "common/translation.hpp"
#include "desktop/process_spawn.hpp"

namespace quenzar {

namespace {

using Done = std::function<void(Status)>;

constexpr std::string_view kDesktopSuffix = ".desktop";

bool is_regular_file(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

bool is_executable_file(const std::string& path) {
    return is_regular_file(path) && ::access(path.c_str(), X_OK) == 0;
}

// A URL starts with its scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
bool is_url(std::string_view target) {
    const std::size_t colon = target.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(target[0])) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = target[i];
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// The entry an id or a .desktop path names, or null. Hidden entries are not found.
GDesktopAppInfo* find_desktop_entry(const std::string& target) {
    if (target.empty()) return nullptr;
    if (target.front() == '/') {
        if (!target.ends_with(kDesktopSuffix)) return nullptr;
        // GIO reads the file again itself: it must be one that cannot stall it or fill memory.
        if (!read_bounded_file(target, desktop_entry_limit)) return nullptr;
        return g_desktop_app_info_new_from_filename(target.c_str());
    }
    // An id has neither slashes nor blanks: such a target is a path or a command line.
    if (target.find_first_of("/ \t\n\r") != std::string::npos) return nullptr;
    if (target.ends_with(kDesktopSuffix)) return g_desktop_app_info_new(target.c_str());
    return g_desktop_app_info_new((target + std::string(kDesktopSuffix)).c_str());
}

void launch_entry(GDesktopAppInfo* entry, GAppLaunchContext* context, Done done) {
    auto* pending = new Done(std::move(done));
    // Asynchronous, so that an entry started over D-Bus does not wait for the session bus.
    g_app_info_launch_uris_async(
        G_APP_INFO(entry), nullptr, context, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<Done> finish(static_cast<Done*>(data));
            g_autoptr(GError) error = nullptr;
            if (g_app_info_launch_uris_finish(G_APP_INFO(source), result, &error)) {
                (*finish)(ok_status());
            } else {
                (*finish)(Status::fail(error != nullptr ? error->message : system_error_text(EIO)));
            }
        },
        pending);
}

// The words of a command line as a shell splits them, without any of its expansions;
// nothing when the quotes do not close or there is no word.
std::optional<std::vector<std::string>> split_words(const std::string& line) {
    gint count = 0;
    gchar** words = nullptr;
    if (!g_shell_parse_argv(line.c_str(), &count, &words, nullptr)) return std::nullopt;
    std::vector<std::string> result(words, words + count);
    g_strfreev(words);
    return result;
}

// Where the program a command line's first word names is: an absolute path to an executable
// file, or a name found on PATH. Relative paths are refused: there is no meaningful folder for
// them to be relative to.
std::optional<std::string> find_program(const std::string& word) {
    if (word.find('/') != std::string::npos) {
        if (word.front() == '/' && is_executable_file(word)) return word;
        return std::nullopt;
    }
    g_autofree gchar* found = g_find_program_in_path(word.c_str());
    if (found == nullptr || !is_executable_file(found)) return std::nullopt;
    return std::string(found);
}

Status open_with_opener(const std::string& target) {
    return spawn_detached("xdg-open", {"xdg-open", target});
}

}  // namespace

bool is_installed_application(std::string_view target) {
    const std::string id(target);
    if (id.empty() || id.front() == '/' || id.find('\0') != std::string::npos) return false;
    g_autoptr(GDesktopAppInfo) entry = find_desktop_entry(id);
    return entry != nullptr;
}

std::string program_not_found_text(std::string_view target) {
    return tr("Programma non trovato: {}", target);
}

void launch_application(std::string_view target_view, const LaunchContextSource& context, Done done) {
    const std::string target(target_view);
    // A C string ends at the first NUL: refuse rather than start something shortened.
    if (target.find('\0') != std::string::npos) return done(Status::fail(system_error_text(EINVAL)));

    g_autoptr(GDesktopAppInfo) entry = find_desktop_entry(target);
    if (entry != nullptr) {
        g_autoptr(GAppLaunchContext) launch = context ? context() : nullptr;
        return launch_entry(entry, launch, std::move(done));
    }

    if (!target.empty() && target.front() == '/') {
        // The whole target first: a path may hold spaces and quotes.
        if (is_executable_file(target)) {
            const int error = start_detached(target, {target});
            // Marked executable but no program (a document on a FAT or NTFS drive, say).
            if (error == ENOEXEC) return done(open_with_opener(target));
            return done(error == 0 ? ok_status() : Status::fail(system_error_text(error)));
        }
        if (exists(target)) return done(open_with_opener(target));
    } else if (is_url(target)) {
        return done(open_with_opener(target));
    }

    const auto words = split_words(target);
    if (!words || words->empty()) return done(Status::fail(program_not_found_text(target)));
    const auto program = find_program(words->front());
    if (!program) return done(Status::fail(program_not_found_text(target)));
    done(spawn_detached(*program, *words));
}

}  // namespace quenzar
