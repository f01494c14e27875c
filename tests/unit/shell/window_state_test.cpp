#include "shell/window_state.hpp"

#include <gtest/gtest.h>

#include "../store/test_support.hpp"

namespace quenzar {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(WindowState, IsKeptInTheConfigurationFolderOfTheApplication) {
    EXPECT_EQ(window_state_path("/home/u/.config", "it.quenzardashboard.app"),
              "/home/u/.config/it.quenzardashboard.app/window.ini");
}

TEST(WindowState, RoundTripsThroughAFolderThatDoesNotExistYet) {
    TempDir temp;
    const auto file = window_state_path(temp / "config", "it.quenzardashboard.app");
    EXPECT_FALSE(read_window_state(file, 760, 540));
    for (const WindowState state : {WindowState{900, 650, false}, WindowState{1400, 900, true}}) {
        ASSERT_TRUE(write_window_state(file, state));
        EXPECT_EQ(read_window_state(file, 760, 540), state);
    }
}

TEST(WindowState, DamagedFilesAreIgnoredAndSmallSizesRaisedToTheMinimum) {
    TempDir temp;
    const auto file = temp / "window.ini";
    const std::pair<const char*, std::optional<WindowState>> cases[] = {
        {"[window]\nwidth=900\nheight=650\nmaximized=false\n", WindowState{900, 650, false}},
        {"[window]\nwidth=900\nheight=650\n", WindowState{900, 650, false}},
        {"[window]\nwidth=100\nheight=100\nmaximized=true\n", WindowState{760, 540, true}},
        {"[window]\nwidth=900\n", std::nullopt},
        {"[window]\nwidth=wide\nheight=650\n", std::nullopt},
        {"[window]\nwidth=-5\nheight=650\n", std::nullopt},
        {"[window]\nwidth=99999999\nheight=650\n", std::nullopt},
        {"not a key file", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        write_file(file, text);
        EXPECT_EQ(read_window_state(file, 760, 540), expected) << text;
    }
}

}  // namespace
}  // namespace quenzar
