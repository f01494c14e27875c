#pragma once

// One XDG tree per test process. GLib reads the XDG variables once, at its first use, so they
// are set before main and hold for every test of the process.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quenzar::testing {

struct DesktopTree {
    std::filesystem::path root;
    std::filesystem::path home;         // HOME
    std::filesystem::path user_apps;    // XDG_DATA_HOME/applications
    std::filesystem::path system_apps;  // the only folder of XDG_DATA_DIRS, /applications
    std::filesystem::path bin;          // first on PATH: the recorder and a recording xdg-open
    std::filesystem::path files;        // folders, documents and programs outside PATH
    std::filesystem::path calls;        // one file per recorded start
};

// The tree, made on first use (before main).
const DesktopTree& desktop_tree();

// Writes `name` under `folder` with the lines of a desktop entry after "[Desktop Entry]".
void write_entry(const std::filesystem::path& folder, const std::string& name, const std::string& keys);

// The starts recorded so far, each as the program's name followed by its arguments.
std::vector<std::vector<std::string>> recorded_calls();
void forget_calls();

// Runs the default main loop until `condition` holds; false after the limit.
bool iterate_until(const std::function<bool()>& condition);

}  // namespace quenzar::testing
