/*
 * Checks read_bounded_file against regular files, links, pipes, devices, folders and missing
 * paths. The fixture makes a temporary folder with one sample of most kinds, and the reads run
 * through read_within_deadline, so that an open or read that blocks becomes a failed test. An
 * Outcome carries back both the result and the details filled in along the way: the kind of
 * refusal, the error number and the file status. The last test checks the wording of the messages
 * alone.
 */
#include "common/bounded_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../store/test_support.hpp"
#include "common/system_error.hpp"
#include "deadline.hpp"

namespace quenzar {
namespace {

using testing::finish_within;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

constexpr std::uint64_t kLimit = 1024;

// A file of `size` bytes that takes no disk: all of it a hole.
void make_sparse(const fs::path& path, off_t size) {
    // truncate needs a file that exists, so an empty one is written first.
    write_file(path, "");
    // A failed ASSERT returns from this helper only; the caller goes on, with the failure
    // recorded.
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

struct Outcome {
    // Starts as a failure and is replaced by what the read returns.
    Result<std::string> content = Result<std::string>::fail("");
    BoundedRead details;
};

std::optional<Outcome> read_within_deadline(const fs::path& path, std::uint64_t limit, Links links = Links::follow) {
    // The lambda copies the path, the limit and the link choice, because its thread can outlive
    // this call when the deadline passes; references to the parameters would then dangle. An empty
    // optional means that no answer came in time.
    return finish_within<Outcome>([=] {
        Outcome outcome;
        outcome.content = read_bounded_file(path, limit, &outcome.details, links);
        return outcome;
    });
}

class BoundedFileTest : public ::testing::Test {
protected:
    BoundedFileTest() {
        write_file(temp_ / "notes.txt", "hello");
        write_file(temp_ / "empty", "");
        write_file(temp_ / "exact", std::string(kLimit, 'x'));
        write_file(temp_ / "one over", std::string(kLimit + 1, 'x'));
        // 3 GiB, more than 32 bits can count. The shift is done in off_t because 3 << 30 would
        // overflow an int.
        make_sparse(temp_ / "huge", off_t{3} << 30);
        fs::create_directory(temp_ / "folder");
        // EXPECT is used because GoogleTest's ASSERT macros return from the function, which a
        // constructor doesn't allow. Nothing ever writes to the pipe, so a plain blocking open for
        // reading would wait for good.
        EXPECT_EQ(::mkfifo((temp_ / "pipe").c_str(), 0600), 0);
        fs::create_symlink(temp_ / "notes.txt", temp_ / "link");
        fs::create_symlink(temp_ / "pipe", temp_ / "link to pipe");
    }

    TempDir temp_;
};

TEST_F(BoundedFileTest, ReadsOnlyRegularFilesWithinTheLimit) {
    // The message has just the last part of the path, and for a link the link's own name: "link to
    // pipe", not "pipe".
    const auto not_regular = [](const std::string& name) { return name + " non è un file regolare"; };
    // The limit is inclusive: 1024 bytes are read and 1025 are refused. A folder is reported as
    // the system error EISDIR and not as not_regular. The same link is read with Links::follow and
    // fails with ELOOP with Links::refuse.
    const struct {
        fs::path path;
        Links links;
        FileRefusal refusal;
        std::string text;  // the content, or the failure's text
    } cases[] = {
        {temp_ / "notes.txt", Links::follow, FileRefusal::none, "hello"},
        {temp_ / "empty", Links::follow, FileRefusal::none, ""},
        {temp_ / "exact", Links::follow, FileRefusal::none, std::string(kLimit, 'x')},
        {temp_ / "link", Links::follow, FileRefusal::none, "hello"},
        {temp_ / "one over", Links::follow, FileRefusal::too_large, "one over supera il limite di 1 KB"},
        {temp_ / "huge", Links::follow, FileRefusal::too_large, "huge supera il limite di 1 KB"},
        {temp_ / "pipe", Links::follow, FileRefusal::not_regular, not_regular("pipe")},
        {temp_ / "link to pipe", Links::follow, FileRefusal::not_regular, not_regular("link to pipe")},
        {"/dev/null", Links::follow, FileRefusal::not_regular, not_regular("null")},
        {"/dev/zero", Links::follow, FileRefusal::not_regular, not_regular("zero")},
        {"/dev/ptmx", Links::follow, FileRefusal::not_regular, not_regular("ptmx")},
        {temp_ / "folder", Links::follow, FileRefusal::system, system_error_text(EISDIR)},
        {temp_ / "missing", Links::follow, FileRefusal::system, system_error_text(ENOENT)},
        {temp_ / "link", Links::refuse, FileRefusal::system, system_error_text(ELOOP)},
        {temp_ / "notes.txt", Links::refuse, FileRefusal::none, "hello"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string() + (c.links == Links::refuse ? " (links refused)" : ""));
        const auto outcome = read_within_deadline(c.path, kLimit, c.links);
        // A timeout ends the whole test here, so the cases after it don't run.
        ASSERT_TRUE(outcome) << "no answer";
        EXPECT_EQ(outcome->details.refusal, c.refusal);
        if (c.refusal == FileRefusal::none) {
            ASSERT_TRUE(outcome->content) << outcome->content.error();
            EXPECT_EQ(outcome->content.value(), c.text);
        } else {
            ASSERT_FALSE(outcome->content);
            EXPECT_EQ(outcome->content.error(), c.text);
        }
    }
}

TEST_F(BoundedFileTest, SystemFailuresKeepTheirErrorNumberAndTheStatusLookedAt) {
    const auto missing = read_within_deadline(temp_ / "missing", kLimit);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->details.error_number, ENOENT);
    // There was no file to look at, so the status stays zeroed. The pipe below is refused too, but
    // its status is filled in and tells what it was.
    EXPECT_EQ(missing->details.status.st_mode, 0u);

    const auto pipe = read_within_deadline(temp_ / "pipe", kLimit);
    ASSERT_TRUE(pipe);
    EXPECT_TRUE(S_ISFIFO(pipe->details.status.st_mode));

    const auto read = read_within_deadline(temp_ / "notes.txt", kLimit);
    ASSERT_TRUE(read);
    EXPECT_TRUE(S_ISREG(read->details.status.st_mode));
    EXPECT_EQ(read->details.status.st_size, 5);
}

// Files of the kernel report no size yet have content: the limit holds on what is read, not
// on what the size said.
TEST_F(BoundedFileTest, AFileLongerThanItsReportedSizeIsStoppedAtTheLimit) {
    struct stat status {};
    ASSERT_EQ(::stat("/proc/self/maps", &status), 0);
    // The test rests on this: with a reported size of 0, a check of the size alone would let the
    // file through any limit.
    ASSERT_EQ(status.st_size, 0);
    // The size 0 is within 16 bytes, so the refusal can only come from counting what was read.
    const auto small = read_within_deadline("/proc/self/maps", 16);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->details.refusal, FileRefusal::too_large);
    EXPECT_EQ(small->content.error(), "maps supera il limite di 16 byte");

    // The opposite mistake would be to trust the size and return nothing; with enough room the
    // content has to arrive.
    const auto whole = read_within_deadline("/proc/self/status", 1 << 20);
    ASSERT_TRUE(whole);
    ASSERT_TRUE(whole->content) << whole->content.error();
    EXPECT_NE(whole->content.value().find("Name:"), std::string::npos);
}

TEST(BoundedFileText, LimitsAreNamedInTheirUnits) {
    // A limit that is a whole number of MB or KB is named in that unit. 1000 is not a multiple of
    // 1024, so it stays in bytes.
    EXPECT_EQ(file_too_large_text("/a/dashboard.json", 256ull << 20), "dashboard.json supera il limite di 256 MB");
    EXPECT_EQ(file_too_large_text("window.ini", 64 << 10), "window.ini supera il limite di 64 KB");
    EXPECT_EQ(file_too_large_text("x", 1000), "x supera il limite di 1000 byte");
    EXPECT_EQ(not_regular_file_text("/dev/zero"), "zero non è un file regolare");
}

}  // namespace
}  // namespace quenzar
