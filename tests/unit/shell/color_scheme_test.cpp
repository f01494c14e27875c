/*
 * Checks the order in which resolve_color_scheme weighs its three inputs: an appearance of 1 or 2
 * settles the result, while the other values tried fall through to GTK's dark flag and the theme
 * name. The cases run as one parameterized suite, and a separate test fixes the string for each
 * scheme.
 */
#include "shell/color_scheme.hpp"

#include <gtest/gtest.h>

namespace quenzar {
namespace {

struct Case {
    const char* name;
    // Empty when there is no portal; 0 and an unknown value such as 7 lead to the same fallback.
    std::optional<std::uint32_t> appearance;
    bool prefer_dark;
    const char* theme;
    ColorScheme expected;
};

class ResolveColorScheme : public ::testing::TestWithParam<Case> {};

TEST_P(ResolveColorScheme, FollowsTheDesktop) {
    const Case& c = GetParam();
    EXPECT_EQ(resolve_color_scheme(c.appearance, c.prefer_dark, c.theme), c.expected) << c.name;
}

// "Arc-Dark" and "Adwaita-dark" both count as dark but "Darkling" does not, so letter case is
// ignored and merely containing the word is not enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveColorScheme,
    ::testing::Values(
        Case{"appearance prefers dark over a light GTK theme", 1u, false, "Adwaita", ColorScheme::Dark},
        Case{"appearance prefers light over a dark GTK theme", 2u, true, "Adwaita-dark", ColorScheme::Light},
        Case{"no preference: GTK's dark variant", 0u, true, "Adwaita", ColorScheme::Dark},
        Case{"no preference: a theme named dark", 0u, false, "Arc-Dark", ColorScheme::Dark},
        Case{"no preference, light theme", 0u, false, "Adwaita", ColorScheme::Light},
        Case{"no portal: GTK's light theme", std::nullopt, false, "Adwaita", ColorScheme::Light},
        Case{"no portal: a dark theme", std::nullopt, false, "Adwaita-dark", ColorScheme::Dark},
        Case{"an unknown appearance value counts as none", 7u, false, "Adwaita", ColorScheme::Light},
        Case{"a name that only contains dark is not a dark theme", std::nullopt, false, "Darkling", ColorScheme::Light},
        Case{"no theme name at all", std::nullopt, false, "", ColorScheme::Light}),
    [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

TEST(ColorSchemeName, IsWhatThePageCallsIt) {
    EXPECT_EQ(color_scheme_name(ColorScheme::Dark), "dark");
    EXPECT_EQ(color_scheme_name(ColorScheme::Light), "light");
}

}  // namespace
}  // namespace quenzar
