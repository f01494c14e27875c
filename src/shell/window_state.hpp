#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quenzar {

// The main window's size and maximised state, kept between starts.
struct WindowState {
    int width = 0;
    int height = 0;
    bool maximized = false;

    bool operator==(const WindowState&) const = default;
};

// The file that keeps it: "window.ini" in the user's configuration folder for `identifier`.
std::filesystem::path window_state_path(const std::filesystem::path& config_home, const std::string& identifier);

// The kept state, or nothing when there is none or it cannot be read. Sizes below the minimum
// (a hand-edited file, an older screen) are raised to it.
std::optional<WindowState> read_window_state(const std::filesystem::path& file, int min_width, int min_height);

// Writes the state, replacing the file atomically; false when it cannot be written.
bool write_window_state(const std::filesystem::path& file, const WindowState& state);

}  // namespace quenzar
