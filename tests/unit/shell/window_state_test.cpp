/*
 * Checks how the window's size and maximized flag are written to a key file and read back. The
 * tests work on real files in a temporary folder and pass 760 by 540 as the minimum size to each
 * read. An empty optional is the single answer for a missing file, damaged content or something
 * that is not a small regular file.
 */
#include "shell/window_state.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../common/deadline.hpp"
#include "../store/test_support.hpp"

namespace quenzar {
namespace {

using testing::finish_within;
using testing::TempDir;
using testing::write_file;

TEST(WindowState, IsKeptInTheConfigurationFolderOfTheApplication) {
    EXPECT_EQ(window_state_path("/home/u/.config", "it.quenzardashboard.app"),
              "/home/u/.config/it.quenzardashboard.app/window.ini");
}

TEST(WindowState, RoundTripsThroughAFolderThatDoesNotExistYet) {
    TempDir temp;
    // Nothing creates the "config" folder here, so write_window_state has to make the missing
    // parents itself.
    const auto file = window_state_path(temp / "config", "it.quenzardashboard.app");
    EXPECT_FALSE(read_window_state(file, 760, 540));
    // The second pass writes over the file left by the first, so replacing a state is covered too.
    for (const WindowState state : {WindowState{900, 650, false}, WindowState{1400, 900, true}}) {
        ASSERT_TRUE(write_window_state(file, state));
        EXPECT_EQ(read_window_state(file, 760, 540), state);
    }
}

TEST(WindowState, DamagedFilesAreIgnoredAndSmallSizesRaisedToTheMinimum) {
    TempDir temp;
    const auto file = temp / "window.ini";
    // A missing maximized key reads as false, but a missing or non-numeric size voids the whole
    // state. 100 by 100 is raised to 760 by 540, whereas -5 is rejected, not raised.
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

// What stands in the file's place is never waited on or read whole: the window opens with its
// first-start size.
TEST(WindowState, AnythingButASmallRegularFileGivesNoStateAtOnce) {
    TempDir temp;
    const auto pipe = temp / "pipe" / "window.ini";
    std::filesystem::create_directories(pipe.parent_path());
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto device = temp / "device" / "window.ini";
    std::filesystem::create_directories(device.parent_path());
    // Reading /dev/zero never reaches an end of file.
    std::filesystem::create_symlink("/dev/zero", device);
    const auto folder = temp / "folder" / "window.ini";
    std::filesystem::create_directories(folder);
    const auto huge = temp / "huge" / "window.ini";
    std::filesystem::create_directories(huge.parent_path());
    write_file(huge, "[window]\nwidth=900\nheight=650\n");
    // The valid text is extended with zero bytes to 2 GiB, so this file differs by size, not by
    // type. The off_t operand keeps the shift from overflowing an int.
    ASSERT_EQ(::truncate(huge.c_str(), off_t{2} << 30), 0);

    for (const auto& file : {pipe, device, folder, huge}) {
        const auto state =
            finish_within<std::optional<WindowState>>([file] { return read_window_state(file, 760, 540); });
        // The outer optional is empty when the read missed its deadline, the inner one when it
        // finished without a state.
        ASSERT_TRUE(state) << file << " did not answer";
        EXPECT_EQ(*state, std::nullopt) << file;
    }
}

}  // namespace
}  // namespace quenzar
