/*
 * Builds the one XDG tree of the test process and points the environment at it, then offers
 * helpers to write entries, read back the recorded program starts and turn the main loop. The tree
 * is a function-local static that a namespace-scope constant touches during static initialisation,
 * so the variables are set before GLib can read them. Recorder scripts in the bin folder leave one
 * file per start in the calls folder, which recorded_calls parses.
 */
#include "desktop_fixture.hpp"

#include <glib.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "../store/test_support.hpp"

namespace quenzar::testing {

namespace fs = std::filesystem;

namespace {

// The recorder writes its name and arguments, each followed by a NUL, to a file named after its
// pid, renamed into place when complete.
std::string recorder_script(const fs::path& calls) {
    // The single quotes end before $$, so the shell expands it to its pid. printf repeats its
    // format for each argument: "quenzar-rec --loose" is stored as both words, each with a NUL
    // after it.
    return "out='" + calls.string() +
           "/'$$\n"
           "printf '%s\\0' \"${0##*/}\" \"$@\" > \"$out.part\"\n"
           "mv \"$out.part\" \"$out\"\n";
}

struct Tree {
    TempDir temp;
    DesktopTree paths;

    Tree() {
        paths.root = temp.path();
        paths.home = temp / "home";
        paths.user_apps = temp / "data-home" / "applications";
        paths.system_apps = temp / "data" / "applications";
        paths.bin = temp / "bin";
        paths.files = temp / "files";
        paths.calls = temp / "calls";
        // The folders have to exist before the scripts are written into bin and before a recorder
        // redirects its output into calls.
        for (const auto& folder :
             {paths.home, paths.user_apps, paths.system_apps, paths.bin, paths.files, paths.calls}) {
            fs::create_directories(folder);
        }
        write_script(paths.bin / "quenzar-rec", recorder_script(paths.calls));
        write_script(paths.bin / "xdg-open", recorder_script(paths.calls));

        ::setenv("HOME", paths.home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (temp / "data-home").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (temp / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (temp / "config-dirs").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (temp / "cache").c_str(), 1);
        ::setenv("XDG_CURRENT_DESKTOP", "QuenzarTest", 1);
        ::setenv("LANGUAGE", "it", 1);
        ::setenv("PATH", (paths.bin.string() + ":/usr/bin:/bin").c_str(), 1);
        // No session bus: entries are started by their Exec line.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        ::unsetenv("DISPLAY");
    }
};

// Built at the first call, so another static initialiser that needs the tree earlier still gets a
// complete one.
Tree& tree() {
    static Tree instance;
    return instance;
}

// Made before main, ahead of any use of GLib.
const bool made_before_main = (tree(), true);

}  // namespace

const DesktopTree& desktop_tree() {
    return tree().paths;
}

void write_entry(const fs::path& folder, const std::string& name, const std::string& keys) {
    // The name may hold a subfolder, as "vendor/shared.desktop" does.
    fs::create_directories((folder / name).parent_path());
    write_file(folder / name, "[Desktop Entry]\n" + keys);
}

// The calls come in directory order, which is unspecified, not in the order of the starts.
std::vector<std::vector<std::string>> recorded_calls() {
    std::vector<std::vector<std::string>> calls;
    for (const auto& entry : fs::directory_iterator(desktop_tree().calls)) {
        // A recorder is still writing this one.
        if (entry.path().extension() == ".part") continue;
        std::vector<std::string> words;
        std::string current;
        for (char c : read_file(entry.path())) {
            // A word ends at its NUL, not at the next word, so empty arguments are kept.
            if (c == '\0') {
                words.push_back(current);
                current.clear();
            } else {
                current += c;
            }
        }
        calls.push_back(words);
    }
    return calls;
}

void forget_calls() {
    fs::remove_all(desktop_tree().calls);
    // The recorders do not create the folder themselves, so it has to be there again before the
    // next start.
    fs::create_directories(desktop_tree().calls);
}

// The condition is tested before the first iteration and may itself turn the loop. The 20 seconds
// are checked only between two tests of it, so a slow condition can overrun them. The pause
// applies only when no source was ready.
bool iterate_until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace quenzar::testing
