/*
 * Runs page_zoom over a table of desktop factors and user percentages: a percentage wins when
 * present, otherwise a usable desktop factor applies, and the result stays between 0.5 and 3.0.
 */
#include "shell/text_scale.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace quenzar {
namespace {

TEST(PageZoom, TheUsersSizeElseTheDesktopsScalingWithinBounds) {
    struct Case {
        std::optional<double> desktop;
        std::optional<int> percent;
        double zoom;
    };
    // Zero, negative, NaN and infinite factors give 1.0 instead of being clamped, so infinity
    // yields 1.0 while 9.0 yields 3.0. A percentage of 10 means 0.1, which is raised to 0.5.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 1.0},  // nothing stated
        {1.25, std::nullopt, 1.25},         // the desktop's large text
        {0.9, std::nullopt, 0.9},
        {1.25, 110, 1.1},  // the user's own size wins
        {std::nullopt, 150, 1.5},
        {0.0, std::nullopt, 1.0},  // nonsense from the desktop
        {-2.0, std::nullopt, 1.0},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt, 1.0},
        {std::numeric_limits<double>::infinity(), std::nullopt, 1.0},
        {0.1, std::nullopt, 0.5},  // kept usable
        {9.0, std::nullopt, 3.0},
        {std::nullopt, 10, 0.5},
        {std::nullopt, 1000, 3.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(page_zoom(c.desktop, c.percent), c.zoom)
            << (c.desktop ? *c.desktop : -1) << " " << (c.percent ? *c.percent : -1);
    }
}

}  // namespace
}  // namespace quenzar
