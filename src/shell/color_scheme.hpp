#pragma once

// The desktop's colour-scheme preference as the page's "Automatico" theme follows it.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quenzar {

enum class ColorScheme { Dark, Light };

// The desktop's appearance setting (org.freedesktop.appearance color-scheme: 0 no preference,
// 1 prefer dark, 2 prefer light) decides when it states a preference; otherwise GTK's own:
// a dark variant asked for, or a theme whose name ends in "-dark" (as "Adwaita-dark").
ColorScheme resolve_color_scheme(std::optional<std::uint32_t> appearance, bool prefer_dark_theme,
                                 std::string_view theme_name);

// "dark" or "light", as the page names them.
std::string_view color_scheme_name(ColorScheme scheme);

}  // namespace quenzar
