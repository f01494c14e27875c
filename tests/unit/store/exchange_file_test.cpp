/*
 * Checks reading a chosen file as text for import and writing a text out for export, again on real
 * files in a temporary directory. An import reply is a JSON string, so the tests decode it before
 * comparing; failures are compared by their exact message. Import must refuse whatever is not a
 * regular file without hanging on it, and export must leave either the whole new text or what was
 * there before.
 */
#include "store/exchange_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "test_support.hpp"

namespace quenzar {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A failed reply becomes marked text instead of being unwrapped, so a mismatch prints the reason
// for the failure.
std::string text_of(const Result<std::string>& reply) {
    return reply ? nlohmann::json::parse(reply.value()).get<std::string>() : "<failed: " + reply.error() + ">";
}

TEST(ImportText, ComesAsAJsonStringWithBadBytesReplaced) {
    TempDir temp;
    // E8 would open a three-byte UTF-8 sequence, but a space follows, so that one byte becomes
    // U+FFFD (EF BF BD). The control byte 01 is valid and must survive the trip through JSON.
    write_file(temp / "bookmarks.html", "<A HREF=\"https://example.org\">Caff\xe8 \"e\"</A>\n\x01");
    EXPECT_EQ(text_of(import_text_reply(temp / "bookmarks.html")),
              "<A HREF=\"https://example.org\">Caff\xEF\xBF\xBD \"e\"</A>\n\x01");
    write_file(temp / "empty.yaml", "");
    // An empty file is a successful import of an empty string, not an error.
    EXPECT_EQ(text_of(import_text_reply(temp / "empty.yaml")), "");
}

TEST(ImportText, AcceptsExactlyTheLimitAndRefusesOneByteMore) {
    TempDir temp;
    write_file(temp / "at-limit.json", std::string(64, 'a'));
    write_file(temp / "over-limit.json", std::string(65, 'a'));
    // The second argument lowers the limit to 64 bytes so that small files can test the boundary;
    // the message keeps its fixed wording.
    EXPECT_EQ(text_of(import_text_reply(temp / "at-limit.json", 64)), std::string(64, 'a'));
    EXPECT_EQ(import_text_reply(temp / "over-limit.json", 64).error(), "Il file supera il limite di 100 MB");
}

TEST(ImportText, WhatIsNotAReadableFileGivesAClearErrorWithoutBlocking) {
    TempDir temp;
    fs::create_directory(temp / "folder.json");
    ASSERT_EQ(::mkfifo((temp / "pipe.json").c_str(), 0600), 0);
    // The link leads to a device that never ends, so the kind of file must be judged after
    // following the link and before reading to the end.
    fs::create_symlink("/dev/zero", temp / "endless.yaml");
    write_file(temp / "locked.json", "{}");
    fs::permissions(temp / "locked.json", fs::perms::none);
    const std::pair<std::string, std::string> cases[] = {
        {"missing.json", "No such file or directory (os error 2)"},
        {"folder.json", "Is a directory (os error 21)"},
        {"pipe.json", "Il percorso scelto non è un file regolare"},
        {"endless.yaml", "Il percorso scelto non è un file regolare"},
    };
    for (const auto& [name, error] : cases) EXPECT_EQ(import_text_reply(temp / name).error(), error) << name;
    // Root reads every file; the refusal shows only for an ordinary user.
    if (::geteuid() != 0) {
        EXPECT_EQ(import_text_reply(temp / "locked.json").error(), "Permission denied (os error 13)");
    }
}

TEST(ExportFile, WritesTheWholeTextAndReplacesAnOlderExport) {
    TempDir temp;
    const std::string first = R"({"format":"quenzar-dashboard","items":[]})";
    ASSERT_TRUE(write_export_file(temp / "export.json", first));
    EXPECT_EQ(read_file(temp / "export.json"), first);
    // The second text is much shorter than the first, so any remainder of the older export would
    // show.
    ASSERT_TRUE(write_export_file(temp / "export.json", "{}"));
    EXPECT_EQ(read_file(temp / "export.json"), "{}");
    // Nothing is left beside it.
    EXPECT_EQ(testing::list_directory(temp.path()), std::set<std::string>{"export.json"});
}

TEST(ExportFile, FailuresLeaveWhatWasThere) {
    TempDir temp;
    fs::create_directory(temp / "folder.json");
    EXPECT_EQ(write_export_file(temp / "folder.json", "{}").error(), "Is a directory (os error 21)");
    // Export does not create missing parent folders, unlike the dashboard store with its data
    // directory.
    EXPECT_EQ(write_export_file(temp / "no-such-folder" / "export.json", "{}").error(),
              "No such file or directory (os error 2)");
    EXPECT_TRUE(fs::is_directory(temp / "folder.json"));
}

}  // namespace
}  // namespace quenzar
