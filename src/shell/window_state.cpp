#include "shell/window_state.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>

#include "common/bounded_file.hpp"
#include "common/glib_ptr.hpp"

namespace quenzar {

namespace {

constexpr const char* kGroup = "window";
// Larger than any screen: a value past it is a damaged file, not a size.
constexpr int kLargest = 32768;
constexpr std::uint64_t kFileLimit = 64 * 1024;

}  // namespace

std::filesystem::path window_state_path(const std::filesystem::path& config_home, const std::string& identifier) {
    return config_home / identifier / "window.ini";
}

std::optional<WindowState> read_window_state(const std::filesystem::path& file, int min_width, int min_height) {
    // Read here rather than by GKeyFile, which opens whatever the name leads to and waits on a pipe
    // for ever; a few numbers never need more than the limit.
    const auto text = read_bounded_file(file, kFileLimit);
    if (!text) return std::nullopt;
    const GKeyFilePtr keys(g_key_file_new());
    if (!g_key_file_load_from_data(keys.get(), text.value().data(), text.value().size(), G_KEY_FILE_NONE, nullptr)) {
        return std::nullopt;
    }
    GError* raw_error = nullptr;
    const int width = g_key_file_get_integer(keys.get(), kGroup, "width", &raw_error);
    GErrorPtr width_error(raw_error);
    raw_error = nullptr;
    const int height = g_key_file_get_integer(keys.get(), kGroup, "height", &raw_error);
    GErrorPtr height_error(raw_error);
    if (width_error || height_error || width <= 0 || height <= 0 || width > kLargest || height > kLargest) {
        return std::nullopt;
    }
    return WindowState{std::max(width, min_width), std::max(height, min_height),
                       g_key_file_get_boolean(keys.get(), kGroup, "maximized", nullptr) == TRUE};
}

bool write_window_state(const std::filesystem::path& file, const WindowState& state) {
    if (g_mkdir_with_parents(file.parent_path().c_str(), 0700) != 0) return false;
    GKeyFile* keys = g_key_file_new();
    g_key_file_set_integer(keys, kGroup, "width", state.width);
    g_key_file_set_integer(keys, kGroup, "height", state.height);
    g_key_file_set_boolean(keys, kGroup, "maximized", state.maximized);
    // g_key_file_save_to_file writes a temporary file and renames it over the old one.
    const bool saved = g_key_file_save_to_file(keys, file.c_str(), nullptr) == TRUE;
    g_key_file_free(keys);
    return saved;
}

}  // namespace quenzar
