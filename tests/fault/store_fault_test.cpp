// Faults around the dashboard file: a full disk, a read-only file system, directories and files
// the user may not write, system calls that fail at each step of a save, and a saving process
// killed at random moments. After each, dashboard.json must hold the complete old or the complete
// new dashboard, byte for byte, with a clear message for the failure.
//
// The tests run as root in CI, so permission failures come from a helper that drops to the
// "nobody" user, and the full and read-only file systems are mounted in a private mount namespace
// of the test process. Without those capabilities the tests concerned are skipped, saying why.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <regex>
#include <set>

#include "../unit/store/test_support.hpp"
#include "common/system_error.hpp"
#include "snapshots.hpp"
#include "store/dashboard_store.hpp"

// Saves numbered snapshots, provokes a fault, and compares dashboard.json with the text the
// serialiser gives for those numbers. The mounted file system tests call the store in this
// process. Those for permissions and injected failures start a helper program through run_helper
// and judge its printed line, while the kill test spawns the helper itself because it needs a live
// process and a pipe. Fixtures check in SetUp that their kind of fault can be produced and skip
// otherwise, so a skipped test says nothing about the store. leftovers() sorts whatever else a
// save left in the directory.
extern char** environ;

namespace quenzar {
namespace {

using testing::list_directory;
using testing::read_file;
using testing::same_text;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// Serves as both user and group id when files are handed over, and as the --uid argument of the
// helper.
constexpr uid_t nobody = 65534;
const char* const fiu_preload = "/usr/lib/fiu/fiu_posix_preload.so";

// These are the exact bytes expected on disk, so every comparison with it also requires the store
// to write the serialiser's output unchanged.
std::string snapshot_text(int number) {
    return serialise_dashboard(fault::snapshot_items(number), fault::snapshot_background(number)).value();
}

// Wraps a fixed path in the callable the store asks for its directory. The path is captured by
// value, so the callable may outlive the argument.
DataDirectory directory_at(const fs::path& path) {
    return [path] { return Result<fs::path>::ok(path); };
}

Status save_snapshot(const fs::path& directory, int number) {
    return save_dashboard(directory_at(directory), fault::snapshot_items(number), fault::snapshot_background(number));
}

// exit_code stays -1 when the helper could not be started, and err then holds the reason.
// Otherwise err is the helper's own stderr.
struct HelperResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs the helper with its output in files, so that nothing can block on a full pipe.
HelperResult run_helper(const std::vector<std::string>& arguments, const std::vector<std::string>& extra_env = {}) {
    // Removed on return, so both files have to be read into the result before that.
    TempDir outputs;
    const fs::path out = outputs / "out";
    const fs::path err = outputs / "err";
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all{QUENZAR_FAULT_HELPER};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // argv points into the strings of `all`, which must not change from here until the spawn. The
    // same holds for envp and env_strings.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The helper gets the additions together with the whole inherited environment, not in place of
    // it.
    std::vector<std::string> env_strings(extra_env);
    for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    HelperResult result;
    // posix_spawn returns the error number itself, which is why strerror gets `spawned` and not
    // errno. The helper's path is used as given, without a PATH search.
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        result.err = std::strerror(spawned);
        return result;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A death by signal is reported the way shells do it: SIGKILL, signal 9, gives 137. A crash
    // therefore can't pass for a normal exit with 0.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Complete only because waitpid has already seen the helper end.
    result.out = read_file(out);
    result.err = read_file(err);
    return result;
}

// Names in `directory` other than dashboard.json that a save may leave: kept-aside copies,
// temporary files and earlier versions (paths, in the versions folder).
struct Leftovers {
    std::vector<std::string> kept;
    std::vector<std::string> temporary;
    std::vector<fs::path> versions;
    // Names that fit no known pattern land here, so a new kind of stray file shows up in the
    // checks and isn't silently ignored.
    std::vector<std::string> other;
};

// Sorts names by prefix. dashboard.json itself is passed over, and its absence is not reported, so
// callers check the file separately.
Leftovers leftovers(const fs::path& directory) {
    Leftovers found;
    for (const auto& name : list_directory(directory)) {
        if (name == "dashboard.json") continue;
        // A plain file called "backups" fails the directory test and ends up in `other`. Versions
        // are stored as full paths because they lie one level below the other names.
        if (name == "backups" && fs::is_directory(directory / name)) {
            for (const auto& version : list_directory(directory / name))
                found.versions.push_back(directory / name / version);
            continue;
        }
        // rfind with position 0 can only match at the start, so this is a prefix test.
        if (name.rfind("dashboard.json.corrupt-", 0) == 0) {
            found.kept.push_back(name);
        } else if (name.rfind(".dashboard.json.tmp-", 0) == 0) {
            found.temporary.push_back(name);
        } else {
            found.other.push_back(name);
        }
    }
    return found;
}

// --- Full and read-only file systems --------------------------------------------------------

class MountedFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A private mount namespace: the mounts below vanish with this process, whatever happens.
        if (::unshare(CLONE_NEWNS) != 0) {
            // Skipping here also skips the test body. TearDown still runs, but finds no mounts to
            // undo.
            GTEST_SKIP() << "needs CAP_SYS_ADMIN for a private mount namespace: " << std::strerror(errno);
        }
        // A new namespace keeps the propagation type of the old one. Where "/" is shared, as is
        // common, the mounts made below would spread to the host without this recursive change to
        // private.
        ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    }
    void TearDown() override {
        // Newest first, so a mount lying on top of another goes before it. MNT_DETACH works even
        // while something still holds a file open. This has to happen before temp_ is destroyed,
        // as its directory contains the mount points.
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    }
    void mount_tmpfs(const fs::path& at, const char* size) {
        fs::create_directories(at);
        ASSERT_EQ(::mount("tmpfs", at.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()), 0)
            << std::strerror(errno);
        // Recorded only once the mount exists, so TearDown never unmounts a path that was not
        // mounted here.
        mounts_.push_back(at);
    }
    void bind_read_only(const fs::path& from, const fs::path& at) {
        fs::create_directories(at);
        ASSERT_EQ(::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
        // Recorded before the remount, so the bind mount is undone even if making it read-only
        // fails.
        mounts_.push_back(at);
        // Linux ignores MS_RDONLY on the call that creates a bind mount, so a second call is
        // needed. With MS_BIND the remount changes this mount point alone, and `from` stays
        // writable.
        ASSERT_EQ(::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
    }

    TempDir temp_;
    std::vector<fs::path> mounts_;
};

TEST_F(MountedFileSystemTest, FullDiskLeavesTheFileAsItWasWithAClearMessage) {
    const fs::path disk = temp_ / "disk";
    // Small enough to fill quickly, yet with room for the first snapshot.
    mount_tmpfs(disk, "2m");
    const fs::path app = disk / "app";
    // Nothing has created `app` yet, so this save also relies on the store making its own
    // directory.
    ASSERT_TRUE(save_snapshot(app, 1));
    const std::string old = read_file(app / "dashboard.json");

    // Fill every remaining block.
    {
        const int fd = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        // A short write still returns more than 0 and the loop goes on. It ends when a write
        // stores nothing, normally with ENOSPC.
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
    }
    // Three failures in a row on the same directory: each must leave it clean, or the next round
    // would find the remains.
    for (int number : {2, 7, 11}) {
        EXPECT_EQ(save_snapshot(app, number).error(), "No space left on device (os error 28)");
        EXPECT_TRUE(same_text(read_file(app / "dashboard.json"), old));
        const Leftovers left = leftovers(app);
        EXPECT_TRUE(left.temporary.empty() && left.kept.empty() && left.versions.empty() && left.other.empty());
    }
    EXPECT_TRUE(load_dashboard(directory_at(app)).value().items == fault::snapshot_items(1));

    // Frees the blocks again, to show that the earlier failures don't stand in the way of a later
    // save.
    fs::remove(disk / "filler");
    ASSERT_TRUE(save_snapshot(app, 2));
    EXPECT_TRUE(same_text(read_file(app / "dashboard.json"), snapshot_text(2)));
}

TEST_F(MountedFileSystemTest, ReadOnlyFileSystemLeavesTheFileAsItWasWithAClearMessage) {
    const fs::path writable = temp_ / "writable";
    ASSERT_TRUE(save_snapshot(writable / "app", 4));
    const std::string old = read_file(writable / "app" / "dashboard.json");
    // The same files are now reachable by two paths, and only this one refuses writes.
    const fs::path read_only = temp_ / "read-only";
    bind_read_only(writable, read_only);

    EXPECT_EQ(save_snapshot(read_only / "app", 5).error(), "Read-only file system (os error 30)");
    EXPECT_TRUE(same_text(read_file(read_only / "app" / "dashboard.json"), old));
    // Listed through the writable path, which shows the same directory, so a file created by the
    // failed save would appear here.
    EXPECT_EQ(list_directory(writable / "app"), std::set<std::string>{"dashboard.json"});
    // Loading an existing file has to work without writing anything.
    auto loaded = load_dashboard(directory_at(read_only / "app"));
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_TRUE(loaded.value().items == fault::snapshot_items(4));

    // A data directory that cannot be created there.
    EXPECT_EQ(load_dashboard(directory_at(read_only / "missing")).error(), "Read-only file system (os error 30)");
}

// --- Places the user may not write ----------------------------------------------------------

class UnprivilegedTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Root is needed twice: to give files away with chown, and to let the helper change its
        // user. The modes set by the tests would not stop a process running as root, hence the
        // helper.
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the helper as another user";
        // The helper, as nobody, must be able to reach the data directory.
        ::chmod(temp_.path().c_str(), 0755);
        app_ = temp_ / "app";
        fs::create_directories(app_);
        ASSERT_TRUE(save_snapshot(app_, 3));
        old_ = read_file(app_ / "dashboard.json");
        // The save above ran as root, so directory and file are root's until now. Once both belong
        // to nobody, only the mode bits each test sets decide what the helper may do.
        ASSERT_EQ(::chown(app_.c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chown((app_ / "dashboard.json").c_str(), nobody, nobody), 0);
        // A plain load before any mode is changed. If it fails, the cause lies in the
        // surroundings, such as a parent directory closed to nobody, and later permission errors
        // would prove nothing.
        const auto probe = run_helper({"--uid", std::to_string(nobody), "load", app_.string()});
        if (probe.exit_code != 0 || probe.out.rfind("ok", 0) != 0) {
            GTEST_SKIP() << "the helper cannot reach " << app_ << " as nobody: " << probe.out << probe.err;
        }
    }

    HelperResult save_as_nobody(int number) {
        return run_helper({"--uid", std::to_string(nobody), "save", app_.string(), std::to_string(number)});
    }

    TempDir temp_;
    fs::path app_;
    std::string old_;
};

TEST_F(UnprivilegedTest, ReadOnlyDirectoryLeavesTheFileAsItWasWithAClearMessage) {
    ::chmod(app_.c_str(), 0555);
    // With mode 0555 on the directory no name can be created, renamed or removed in it, whatever
    // the mode of the file.
    const auto result = save_as_nobody(6);
    EXPECT_EQ(result.out, "error: Permission denied (os error 13)") << result.err;
    EXPECT_TRUE(same_text(read_file(app_ / "dashboard.json"), old_));
    EXPECT_EQ(list_directory(app_), std::set<std::string>{"dashboard.json"});
}

TEST_F(UnprivilegedTest, UnwritableFileIsNotReplaced) {
    ::chmod((app_ / "dashboard.json").c_str(), 0444);
    // Replacing a file by rename needs write permission on the directory only, which nobody has
    // here. The kernel would thus allow it, and the refusal must come from the store respecting
    // the file's own mode.
    const auto result = save_as_nobody(6);
    EXPECT_EQ(result.out, "error: Permission denied (os error 13)") << result.err;
    EXPECT_TRUE(same_text(read_file(app_ / "dashboard.json"), old_));
    EXPECT_EQ(list_directory(app_), std::set<std::string>{"dashboard.json"});
}

TEST_F(UnprivilegedTest, UnreadableFileIsKeptAsideBeforeItIsReplaced) {
    ::chmod((app_ / "dashboard.json").c_str(), 0200);
    // Mode 0200 lets the owner write but not read. Loading must fail, while saving may go on, as
    // long as the contents it could not read survive under another name.
    const auto loaded = run_helper({"--uid", std::to_string(nobody), "load", app_.string()});
    EXPECT_EQ(loaded.out, "error: Permission denied (os error 13)") << loaded.err;
    const auto saved = save_as_nobody(6);
    EXPECT_EQ(saved.out, "ok") << saved.err;
    EXPECT_TRUE(same_text(read_file(app_ / "dashboard.json"), snapshot_text(6)));
    const Leftovers left = leftovers(app_);
    // An assertion and not an expectation, because the next line indexes the list.
    ASSERT_EQ(left.kept.size(), 1u);
    // The test can read this file despite its mode because it runs as root.
    EXPECT_TRUE(same_text(read_file(app_ / left.kept[0]), old_));
    EXPECT_TRUE(left.temporary.empty());
}

// --- Injected system-call failures ----------------------------------------------------------

struct InjectionCase {
    // A libfiu point name, which stands for a call or a group of calls in the preloaded library.
    const char* point;
    // The errno value the failing call reports.
    int error;
};

class InjectedFailureTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(fiu_preload)) GTEST_SKIP() << "libfiu's POSIX preload is not installed (fiu-utils)";
        // Sanitizer runtimes want to come first; the preload is harmless to them.
        env_ = {std::string("LD_PRELOAD=") + fiu_preload, "ASAN_OPTIONS=verify_asan_link_order=0"};
        TempDir probe_dir;
        ASSERT_TRUE(save_snapshot(probe_dir.path(), 1));
        // Makes the first open of a load fail. The expected message appears only if the preload
        // really intercepts the helper's calls, so any other output means the tests below would
        // run without faults.
        const auto probe = inject(probe_dir.path(), "posix/io/oc/open", EACCES, 1, {"load"});
        if (probe.out != "error: Permission denied (os error 13)") {
            // Sanitizer runtimes intercept the same calls as the preload and take precedence.
            GTEST_SKIP() << "fault injection through " << fiu_preload << " has no effect in this build (exit "
                         << probe.exit_code << "): " << probe.out << " " << probe.err;
        }
    }

    // Builds the helper's command line. Failing the third write of a save of snapshot 8 with
    // ENOSPC gives: --fail posix/io/rw/write 28 3 save <directory> 8. The load command has no
    // snapshot number, so it is left off.
    HelperResult inject(const fs::path& app, const char* point, int error, long nth, std::vector<std::string> command,
                        std::optional<int> snapshot = std::nullopt) {
        std::vector<std::string> arguments{"--fail", point, std::to_string(error), std::to_string(nth)};
        arguments.insert(arguments.end(), command.begin(), command.end());
        arguments.push_back(app.string());
        if (snapshot) arguments.push_back(std::to_string(*snapshot));
        return run_helper(arguments, env_);
    }

    // Reads the count the helper prints on stderr: "calls=12" gives 12. Without such a text the
    // result is -1, which callers can tell from a real count of 0.
    static long calls_through_point(const HelperResult& result) {
        std::smatch match;
        static const std::regex pattern(R"(calls=(\d+))");
        return std::regex_search(result.err, match, pattern) ? std::stol(match[1]) : -1;
    }

    std::vector<std::string> env_;
};

TEST_F(InjectedFailureTest, EverySaveStepThatFailsLeavesTheOldFileOrTheNewOneAndNothingElse) {
    const InjectionCase cases[] = {
        {"posix/io/oc/open", EACCES},   {"posix/io/oc/open", EMFILE},  {"posix/io/rw/read", EIO},
        {"posix/io/rw/write", ENOSPC},  {"posix/io/rw/write", EDQUOT}, {"posix/io/sync/fsync", EIO},
        {"posix/io/dir/rename", EXDEV}, {"posix/io/dir/rename", EIO},  {"posix/io/oc/close", EIO},
        {"posix/io/dir/unlink", EBUSY},
    };
    const std::string old_text = snapshot_text(1);
    const std::string new_text = snapshot_text(8);
    for (const auto& c : cases) {
        // Counts saves that reported an error at this point, to tell afterwards whether the point
        // was reached at all.
        int failures = 0;
        // Fail the first call through the point, then the second, and so on, until a save makes
        // fewer calls than that and succeeds untouched.
        for (long nth = 1;; ++nth) {
            SCOPED_TRACE(std::string(c.point) + " errno " + std::to_string(c.error) + " call " + std::to_string(nth));
            // A fresh directory for every attempt, so at most one earlier file can have been
            // replaced and the counts below are exact.
            TempDir temp;
            ASSERT_TRUE(save_snapshot(temp.path(), 1));
            const auto result = inject(temp.path(), c.point, c.error, nth, {"save"}, 8);
            const long calls = calls_through_point(result);
            ASSERT_GE(calls, 0) << result.out << result.err;
            const std::string now = read_file(temp / "dashboard.json");
            // "ok" does not mean that no call failed: the save may have coped with the failure.
            // The new text is then required just the same.
            if (result.out == "ok") {
                EXPECT_TRUE(same_text(now, new_text));
            } else {
                ++failures;
                EXPECT_EQ(result.out, "error: " + system_error_text(c.error));
                EXPECT_TRUE(same_text(now, old_text));
            }
            const Leftovers left = leftovers(temp.path());
            EXPECT_TRUE(left.temporary.empty()) << left.temporary.size() << " temporary files left";
            EXPECT_TRUE(left.other.empty());
            // A failed save keeps no version; a successful one keeps the replaced file whole, as
            // a version or, when it could not be read, aside.
            if (result.out == "ok") {
                // Exactly one copy of the old file in total, in one place or the other, never both
                // and never none.
                EXPECT_EQ(left.versions.size() + left.kept.size(), 1u);
                for (const auto& version : left.versions) EXPECT_TRUE(same_text(read_file(version), old_text));
            } else {
                EXPECT_TRUE(left.versions.empty()) << left.versions.size() << " versions left";
            }
            for (const auto& kept : left.kept) EXPECT_TRUE(same_text(read_file(temp / kept), old_text));
            // If a save makes 3 calls, attempts 1 to 3 each hit one of them. Attempt 4 finds
            // nothing to fail, must succeed, and ends the loop.
            if (nth > calls) {
                EXPECT_EQ(result.out, "ok");
                break;
            }
            // Keeps the loop from running on without end if the count grows with every attempt. Up
            // to 49 calls are accepted.
            ASSERT_LT(nth, 50) << "the save makes unexpectedly many calls";
        }
        const std::string point = c.point;
        // Failing to close or to remove a file never fails a save; every other step does.
        if (point == "posix/io/oc/close" || point == "posix/io/dir/unlink") {
            EXPECT_EQ(failures, 0) << point;
        } else if (point != "posix/io/rw/read") {
            // Reads are left out of both checks, since a save that can't read the old file may
            // keep it aside and succeed.
            EXPECT_GT(failures, 0) << point << " was never reached";
        }
    }
}

TEST_F(InjectedFailureTest, ReadFailureFailsTheLoadAndChangesNothing) {
    TempDir temp;
    ASSERT_TRUE(save_snapshot(temp.path(), 2));
    // A failing disk must not be mistaken for a damaged file: the listing below would show a copy
    // set aside under another name.
    const auto result = inject(temp.path(), "posix/io/rw/read", EIO, 1, {"load"});
    EXPECT_EQ(result.out, "error: Input/output error (os error 5)");
    EXPECT_TRUE(same_text(read_file(temp / "dashboard.json"), snapshot_text(2)));
    EXPECT_EQ(list_directory(temp.path()), std::set<std::string>{"dashboard.json"});
}

TEST_F(InjectedFailureTest, ShortReadsAndWritesStillTransferEverything) {
    TempDir temp;
    ASSERT_TRUE(save_snapshot(temp.path(), 1));
    // 0: every call through the point is cut short.
    const auto saved = inject(temp.path(), "posix/io/rw/write/reduce", 0, 0, {"save"}, 9);
    EXPECT_EQ(saved.out, "ok") << saved.err;
    // Without this, the test would also pass if no write had gone through the point and nothing
    // had been cut short.
    EXPECT_GT(calls_through_point(saved), 0);
    EXPECT_TRUE(same_text(read_file(temp / "dashboard.json"), snapshot_text(9)));
    const auto loaded = inject(temp.path(), "posix/io/rw/read/reduce", 0, 0, {"load"});
    EXPECT_TRUE(same_text(loaded.out, "ok " + fault::snapshot_items(9).dump())) << loaded.err;
}

// --- Killed while saving --------------------------------------------------------------------

TEST(KilledWhileSaving, FileAlwaysHoldsACompleteSnapshot) {
    TempDir temp;
    const fs::path app = temp / "app";
    // Makes sure there is a complete file before the first round.
    ASSERT_TRUE(save_snapshot(app, 0));
    // Every content the file may legally have, with the snapshot number as index.
    std::vector<std::string> texts;
    for (int n = 0; n < fault::snapshot_count; ++n) texts.push_back(snapshot_text(n));

    // The fixed seed repeats the same delays and starting snapshots in each run. Where a kill
    // lands still depends on scheduling.
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> delay_us(0, 30'000);
    std::uniform_int_distribution<int> first_snapshot(0, fault::snapshot_count - 1);
    std::set<int> seen;
    int with_temporary = 0;
    constexpr int kills = 300;
    for (int round = 0; round < kills; ++round) {
        int output[2];
        // Close-on-exec keeps both pipe ends out of the helper except for the copy on descriptor
        // 1. Once the parent has closed its write end, the read below gets end-of-file if the
        // helper dies early, and doesn't hang.
        ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        std::string helper = QUENZAR_FAULT_HELPER;
        std::string command = "save-loop";
        std::string dir = app.string();
        std::string first = std::to_string(first_snapshot(random));
        char* argv[] = {helper.data(), command.data(), dir.data(), first.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        // Once the first save is done (however slow the build), the kill comes at a random moment
        // of the saves that follow.
        char done = 0;
        // Blocks until the helper writes its first byte. End-of-file gives 0 and so false, which
        // is checked only after the process is reaped and the pipe closed, so that a failing round
        // leaves neither behind.
        const bool saved_once = ::read(output[0], &done, 1) == 1;
        ::usleep(static_cast<useconds_t>(delay_us(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(output[0]);
        ASSERT_TRUE(saved_once) << "the saving loop failed to save";
        // SIGKILL cannot be caught, so the helper gets no chance to tidy up. A normal exit would
        // mean the kill came too late to test anything.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving loop ended by itself";

        const std::string now = read_file(app / "dashboard.json");
        // Compares whole texts, so a file cut short or mixed from two snapshots matches none of
        // them.
        const auto match = std::find(texts.begin(), texts.end(), now);
        ASSERT_NE(match, texts.end()) << "round " << round << ": the file holds " << now.size()
                                      << " bytes that are no complete snapshot";
        // The position in `texts` is the snapshot number.
        seen.insert(static_cast<int>(match - texts.begin()));
        auto loaded = load_dashboard(directory_at(app));
        ASSERT_TRUE(loaded) << loaded.error();
        const Leftovers left = leftovers(app);
        ASSERT_TRUE(left.kept.empty() && left.other.empty());
        // Every earlier version is a complete snapshot too.
        for (const auto& version : left.versions) {
            ASSERT_NE(std::find(texts.begin(), texts.end(), read_file(version)), texts.end())
                << "round " << round << ": " << version << " is no complete snapshot";
        }
        // A temporary file is tolerated here, unlike after a failed save, because a killed process
        // can't remove it. It is only counted.
        if (!left.temporary.empty()) ++with_temporary;
    }
    // The kills landed at many different points of the loop.
    EXPECT_GT(seen.size(), 4u);
    std::printf("%d kills: %zu different snapshots found, %d times a temporary file was left\n", kills, seen.size(),
                with_temporary);
    // The next save clears what the killed ones left.
    ASSERT_TRUE(save_snapshot(app, 5));
    // The versions folder remains because earlier saves replaced files. Temporary files must be
    // gone, however many kills left one.
    EXPECT_EQ(list_directory(app), (std::set<std::string>{"backups", "dashboard.json"}));
}

}  // namespace
}  // namespace quenzar
