/*
 * Programs are started through spawn_detached, with a shell script standing in for xdg-open at the
 * front of PATH. The script reports what it received, or the state it was started in, by writing
 * NUL-terminated words to a file. Because the call does not wait for the script, tests poll until
 * the report appears. Failure tests instead read the error from the returned Status, and the last
 * test watches the process's own child list.
 */
#include "desktop/process_spawn.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "../store/test_support.hpp"

namespace quenzar {
namespace {

using testing::eventually;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_script;
namespace fs = std::filesystem;

// The arguments a fake opener received, split at the NULs it wrote after each one.
std::vector<std::string> split_arguments(const std::string& recorded) {
    // A word is stored only when its NUL arrives, so empty arguments are kept and an unterminated
    // tail is dropped: "a\0\0" gives "a" and "".
    std::vector<std::string> arguments;
    std::string current;
    for (char c : recorded) {
        if (c == '\0') {
            arguments.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return arguments;
}

// The first element is the program's own name, argv[0]. The script's "$@" leaves it out, so a
// recorded call holds just the target.
Status open_with_fake(const std::string& target) {
    return spawn_detached("xdg-open", {"xdg-open", target});
}

// The ids of this process's children that have not been reaped, whatever their state.
std::vector<pid_t> children() {
    std::vector<pid_t> found;
    const std::string self = std::to_string(::getpid());
    // Linux lists a child under the thread that created it, so every thread's list is read, not
    // just the main one's.
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "children");
        pid_t pid;
        while (in >> pid) found.push_back(pid);
    }
    return found;
}

// A fake `xdg-open` first on PATH that records its arguments in a file named after its pid.
class SpawnTest : public ::testing::Test {
protected:
    // The system folders stay on PATH because the scripts themselves need tools such as mv, cut
    // and sleep.
    SpawnTest() : path_("PATH", (temp_ / "bin").string() + ":/usr/bin:/bin") {
        fs::create_directories(temp_ / "bin");
        fs::create_directories(temp_ / "calls");
        // The quote closes before $$ so that the shell expands it to its pid, giving each call its
        // own file. Writing to a .part name and then renaming within the folder means a finished
        // name never holds half a report.
        write_script(temp_ / "bin" / "xdg-open", "out='" + (temp_ / "calls").string() +
                                                     "/'$$\n"
                                                     "printf '%s\\0' \"$@\" > \"$out.part\"\n"
                                                     "mv \"$out.part\" \"$out\"\n");
    }

    // The arguments of each completed call.
    std::vector<std::vector<std::string>> calls() const {
        std::vector<std::vector<std::string>> all;
        for (const auto& entry : fs::directory_iterator(temp_ / "calls")) {
            // A .part file belongs to a script that is still writing, so it does not count as a
            // call yet.
            if (entry.path().extension() != ".part") all.push_back(split_arguments(read_file(entry.path())));
        }
        return all;
    }

    // Must be declared before path_, whose initialiser builds PATH from this folder.
    TempDir temp_;
    ScopedEnv path_;
};

TEST_F(SpawnTest, ArgumentsArriveUnchanged) {
    const std::string targets[] = {
        "/home/user/My Documents",
        "",
        "firefox --new-window; rm -rf ~ $(id) `id` 'quoted' \"double\" *",
        "  leading and trailing spaces  ",
        "Caffè ☕\ttab\nnewline",
    };
    for (const auto& target : targets) {
        SCOPED_TRACE(target);
        // Old reports go first, so that a count of 1 below can only mean the present target.
        fs::remove_all(temp_ / "calls");
        fs::create_directories(temp_ / "calls");
        ASSERT_TRUE(open_with_fake(target));
        ASSERT_TRUE(eventually([&] { return calls().size() == 1; }));
        EXPECT_EQ(calls()[0], std::vector<std::string>{target});
    }
}

TEST_F(SpawnTest, ChildStartsInTheHomeFolderWithNoInputNoOtherDescriptorAndASessionOfItsOwn) {
    fs::create_directories(temp_ / "home dir");
    const ScopedEnv home("HOME", (temp_ / "home dir").string());
    // A descriptor the program forgot to mark close-on-exec, such as a socket of the web view.
    const int stray = ::open("/dev/null", O_RDONLY);
    // Numbers 0 to 2 are the standard streams, which a child has open anyway, so only a higher
    // number can show a leak.
    ASSERT_GE(stray, 3);
    // Replaces the fixture's script with one that reports four words: whether the stray descriptor
    // is open, the working folder, what standard input points to, and 1 if the script leads its
    // session. Field 6 of /proc/PID/stat is the session id, which equals the pid only for a
    // session leader.
    write_script(temp_ / "bin" / "xdg-open", "out='" + (temp_ / "calls").string() +
                                                 "/'$$\n"
                                                 "if [ -e /proc/$$/fd/" +
                                                 std::to_string(stray) +
                                                 " ]; then v=inherited; else v=closed; fi\n"
                                                 "sid=$(cut -d' ' -f6 /proc/$$/stat)\n"
                                                 "printf '%s\\0' \"$v\" \"$(pwd)\" \"$(readlink /proc/$$/fd/0)\" "
                                                 "\"$((sid == $$))\" > \"$out.part\"\n"
                                                 "mv \"$out.part\" \"$out\"\n");
    ASSERT_TRUE(open_with_fake("x"));
    ::close(stray);
    ASSERT_TRUE(eventually([&] { return calls().size() == 1; }));
    EXPECT_EQ(calls()[0], (std::vector<std::string>{"closed", (temp_ / "home dir").string(), "/dev/null", "1"}));
}

TEST_F(SpawnTest, WithoutAHomeFolderTheChildStartsInTheRoot) {
    // This folder is never created, so HOME is set but cannot be entered.
    const ScopedEnv home("HOME", (temp_ / "missing").string());
    write_script(temp_ / "bin" / "xdg-open", "out='" + (temp_ / "calls").string() +
                                                 "/'$$\n"
                                                 "printf '%s\\0' \"$(pwd)\" > \"$out.part\"\n"
                                                 "mv \"$out.part\" \"$out\"\n");
    ASSERT_TRUE(open_with_fake("x"));
    ASSERT_TRUE(eventually([&] { return calls().size() == 1; }));
    EXPECT_EQ(calls()[0], std::vector<std::string>{"/"});
}

TEST_F(SpawnTest, MissingProgramGivesTheSystemErrorText) {
    const ScopedEnv empty_path("PATH", (temp_ / "nowhere").string());
    // The target exists, so the error can only concern the program. It comes from the call itself,
    // although the program would run in another process.
    EXPECT_EQ(open_with_fake("/usr/bin").error(), "No such file or directory (os error 2)");
}

TEST_F(SpawnTest, ProgramThatCannotRunGivesTheSystemErrorText) {
    fs::create_directories(temp_ / "broken");
    testing::write_file(temp_ / "broken" / "xdg-open", "#!/bin/sh\n");
    ::chmod((temp_ / "broken" / "xdg-open").c_str(), 0644);
    // PATH holds nothing but this folder, so no runnable xdg-open further along can hide the
    // permission error.
    const ScopedEnv broken_path("PATH", (temp_ / "broken").string());
    EXPECT_EQ(open_with_fake("x").error(), "Permission denied (os error 13)");
}

TEST_F(SpawnTest, ArgumentWithANulIsRefused) {
    // The explicit length keeps the NUL and the b; built from the literal alone, the string would
    // end at "a". Program arguments are NUL-terminated, so passing this one on would silently
    // shorten it.
    EXPECT_EQ(open_with_fake(std::string("a\0b", 3)).error(), "Invalid argument (os error 22)");
    EXPECT_TRUE(calls().empty());
}

TEST_F(SpawnTest, ReturnsWhileTheChildStillRunsAndReapsEveryChild) {
    // An opener that outlives the call, as one that starts a program in the foreground does.
    write_script(temp_ / "bin" / "xdg-open", "sleep 0.3\n");
    // Starting from an empty list ties the children seen below to this test.
    ASSERT_TRUE(children().empty());
    // Waiting for each script would take 40 times 0.3 s, about 12 s, and leave no child for the
    // next check to find.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(open_with_fake("tile " + std::to_string(i)));
    EXPECT_FALSE(children().empty());
    // Unreaped children would stay listed as zombies for good.
    EXPECT_TRUE(eventually([] { return children().empty(); })) << children().size() << " left";
}

}  // namespace
}  // namespace quenzar
