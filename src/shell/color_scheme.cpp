/*
 * Reduces the portal's preference and GTK's settings to dark or light, without touching the
 * desktop itself.
 */
#include "shell/color_scheme.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace quenzar {

namespace {

constexpr std::uint32_t kPreferDark = 1;
constexpr std::uint32_t kPreferLight = 2;

bool ends_with_dark(std::string_view name) {
    constexpr std::string_view suffix = "-dark";
    // Keeps the subtraction below from wrapping on names shorter than the suffix.
    if (name.size() < suffix.size()) return false;
    // Only the tail is lowered, so "Adwaita-Dark" matches too.
    std::string tail(name.substr(name.size() - suffix.size()));
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == suffix;
}

}  // namespace

ColorScheme resolve_color_scheme(std::optional<std::uint32_t> appearance, bool prefer_dark_theme,
                                 std::string_view theme_name) {
    // An empty optional equals neither constant, so no answer, 0 and unknown values such as 3 all
    // fall through to GTK's settings.
    if (appearance == kPreferDark) return ColorScheme::Dark;
    if (appearance == kPreferLight) return ColorScheme::Light;
    return prefer_dark_theme || ends_with_dark(theme_name) ? ColorScheme::Dark : ColorScheme::Light;
}

std::string_view color_scheme_name(ColorScheme scheme) {
    return scheme == ColorScheme::Dark ? "dark" : "light";
}

}  // namespace quenzar
