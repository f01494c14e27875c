/*
 * Runs the dashboard's load and save against real files in a temporary directory and compares
 * exact bytes, exact error texts and the names left in the directory. The tests share one pattern:
 * plant something where the dashboard file belongs, call load or save through the fixture, then
 * reread the disk. Loading leaves an unusable file where it is and reports an error; the next save
 * moves it aside before writing the new one, while a valid predecessor goes to "backups". The last
 * two tests check on their own the pieces that name such a set-aside copy.
 */
#include "store/dashboard_store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "store/atomic_file.hpp"
#include "test_support.hpp"

namespace quenzar {
namespace {

using nlohmann::json;
using testing::list_directory;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so every test starts with its own temporary
// directory and nothing carries over between them.
class DashboardStoreTest : public ::testing::Test {
protected:
    // The data directory does not exist until the store creates it.
    fs::path directory() const { return temp_ / "share" / "it.quenzardashboard.app"; }
    fs::path file() const { return directory() / "dashboard.json"; }
    // The store takes a callable, not a path, because finding the directory may itself fail; one
    // test passes a callable that does. The path is captured by value, so the callable does not
    // depend on the fixture.
    DataDirectory data_directory() const {
        return [dir = directory()] { return Result<fs::path>::ok(dir); };
    }
    // Writes the bytes without going through the store, so a test can begin with content that save
    // would refuse. The directory has to be made here because the store has not run yet.
    void store_text(std::string_view text) const {
        fs::create_directories(directory());
        write_file(file(), text);
    }
    Result<DashboardData> load() const { return load_dashboard(data_directory()); }
    // Without a background argument the file gets "background": null, not a missing member.
    Status save(const json& items, std::optional<std::string> background = std::nullopt) const {
        return save_dashboard(data_directory(), items, background);
    }

    // Neither "share" nor the directory below it exists at first, so the store must create both
    // levels.
    TempDir temp_;
};

TEST_F(DashboardStoreTest, FirstStartGivesAnEmptyDashboardAndCreatesOnlyTheDirectory) {
    auto loaded = load();
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded.value().items, json::array());
    EXPECT_FALSE(loaded.value().background);
    // Loading alone is enough to create the directory; the file itself waits for the first save.
    EXPECT_TRUE(fs::is_directory(directory()));
    EXPECT_FALSE(fs::exists(file()));
    // The reply is compact and puts "items" first, while the file on disk is indented and puts
    // "background" first, so the two cannot be compared as text.
    EXPECT_EQ(dashboard_reply(loaded.value()).value(), R"({"items":[],"background":null})");
}

TEST_F(DashboardStoreTest, EmptyDashboardIsWrittenAsFourLines) {
    ASSERT_TRUE(save(json::array()));
    EXPECT_EQ(read_file(file()), "{\n  \"background\": null,\n  \"items\": []\n}");
}

TEST_F(DashboardStoreTest, ItemMembersComeBackSortedAndNonAsciiStaysUnescaped) {
    // The members are added in the order id, title, target, kind, icon. A default nlohmann json
    // object keeps its keys sorted, so the file shows icon, id, kind, target, title.
    json item = json::object();
    item["id"] = "b7c1";
    item["title"] = "Caffè ☕";
    item["target"] = "/opt/My Apps/run \"x\"";
    item["kind"] = "app";
    item["icon"] = "data:image/png;base64,iVBORw0KGgo=";
    ASSERT_TRUE(save(json::array({item}), "data:image/jpeg;base64,/9j/"));
    EXPECT_EQ(read_file(file()),
              "{\n"
              "  \"background\": \"data:image/jpeg;base64,/9j/\",\n"
              "  \"items\": [\n"
              "    {\n"
              "      \"icon\": \"data:image/png;base64,iVBORw0KGgo=\",\n"
              "      \"id\": \"b7c1\",\n"
              "      \"kind\": \"app\",\n"
              "      \"target\": \"/opt/My Apps/run \\\"x\\\"\",\n"
              "      \"title\": \"Caffè ☕\"\n"
              "    }\n"
              "  ]\n"
              "}");
    auto loaded = load();
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded.value().items, json::array({item}));
    EXPECT_EQ(loaded.value().background, "data:image/jpeg;base64,/9j/");
    EXPECT_EQ(dashboard_reply(loaded.value()).value(),
              R"({"items":[{"icon":"data:image/png;base64,iVBORw0KGgo=","id":"b7c1","kind":"app",)"
              R"("target":"/opt/My Apps/run \"x\"","title":"Caffè ☕"}],)"
              R"("background":"data:image/jpeg;base64,/9j/"})");
}

TEST_F(DashboardStoreTest, AnyListOfItemsRoundTrips) {
    // The store asks only that the items form a list. Its elements may be null, numbers, text or
    // nested lists, and must come back equal, with 1.5 still a fraction and -3 still negative.
    for (const json& items : {json::array(), json::array({nullptr, 42, "text", json::object({{"a", json::array()}})}),
                              json::array({1.5, -3, true, json::array({json::object()})})}) {
        SCOPED_TRACE(items.dump());
        ASSERT_TRUE(save(items));
        auto loaded = load();
        ASSERT_TRUE(loaded) << loaded.error();
        EXPECT_EQ(loaded.value().items, items);
        EXPECT_FALSE(loaded.value().background);
    }
}

// One file text with what load must make of it: a missing "items" becomes an empty list, and a
// background that is not a string becomes no background at all.
struct LoadCase {
    const char* name;
    const char* text;
    json items;
    std::optional<std::string> background;
};

TEST_F(DashboardStoreTest, LoadTakesAnyListOfItemsAndOnlyAStringBackground) {
    const LoadCase cases[] = {
        {"numeric background", R"({"items": [1], "background": 7})", json::array({1}), std::nullopt},
        {"object background", R"({"background": {"a": "b"}})", json::array(), std::nullopt},
        {"null background", R"({"background": null, "items": ["x"]})", json::array({"x"}), std::nullopt},
        {"string background only", R"({"background": "data:x"})", json::array(), "data:x"},
        {"extra members", R"({"version": 2, "items": [], "background": "b", "z": {}})", json::array(), "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store_text(c.text);
        auto loaded = load();
        ASSERT_TRUE(loaded) << loaded.error();
        EXPECT_EQ(loaded.value().items, c.items);
        EXPECT_EQ(loaded.value().background, c.background);
        // Load never writes back its tidied view; the dropped members are still on disk until a
        // save.
        EXPECT_EQ(read_file(file()), c.text);
    }
}

TEST_F(DashboardStoreTest, ExtraMembersAreGoneAfterTheNextSave) {
    store_text(R"({"version": 2, "items": [1], "background": null})");
    auto loaded = load();
    ASSERT_TRUE(loaded);
    // Save receives just the items and the background, so "version" has no way to reach the new
    // file.
    ASSERT_TRUE(save(loaded.value().items, loaded.value().background));
    EXPECT_EQ(read_file(file()), "{\n  \"background\": null,\n  \"items\": [\n    1\n  ]\n}");
}

TEST_F(DashboardStoreTest, InvalidFileFailsWithTheParserMessageAndStaysAsItWas) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "unexpected end of input at line 1 column 1"},
        {"{\n  \"items\": [1,,2]\n}", "expected a JSON value at line 2 column 15"},
        {std::string(200, '[') + std::string(200, ']'), "nesting deeper than 128 levels at line 1 column 129"},
    };
    for (const auto& [text, message] : cases) {
        store_text(text);
        auto loaded = load();
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error(), message);
        EXPECT_EQ(read_file(file()), text);
        // A failed load makes no copy; setting the file aside is left to save.
        EXPECT_EQ(list_directory(directory()), std::set<std::string>{"dashboard.json"});
    }
}

TEST_F(DashboardStoreTest, AFileThatIsNotADashboardFailsToLoadAndIsKeptAsideByTheNextSave) {
    const std::pair<std::string, std::string> cases[] = {
        {R"([{"items": [1]}])", "the dashboard's top level is not an object"},
        {R"("items")", "the dashboard's top level is not an object"},
        {R"({"items": null})", "the dashboard's items are not a list"},
        {R"({"items": {"a": {"id": "x"}}, "background": null})", "the dashboard's items are not a list"},
        {R"({"background": null, "items": "x"})", "the dashboard's items are not a list"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        // Starts each case from an empty place, since copies set aside by earlier cases would
        // upset the count of two names below.
        fs::remove_all(directory());
        store_text(text);
        auto loaded = load();
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error(), message);
        EXPECT_EQ(read_file(file()), text);
        ASSERT_TRUE(save(json::array({"new"})));
        const auto names = list_directory(directory());
        ASSERT_EQ(names.size(), 2u);
        // The names come sorted, and "dashboard.json" is a prefix of the set-aside name, so the
        // first entry is the new file and the second is the copy.
        EXPECT_EQ(read_file(directory() / *std::next(names.begin())), text);
    }
}

TEST_F(DashboardStoreTest, ItemsThatAreNotAListAreNotSaved) {
    store_text("{\"items\": [\"old\"]}");
    // The refusal comes before the disk is touched, so the old file survives all three attempts.
    for (const json& items : {json(nullptr), json(42), json::object({{"a", 1}})}) {
        EXPECT_EQ(save(items).error(), "the dashboard's items are not a list");
    }
    EXPECT_EQ(read_file(file()), "{\"items\": [\"old\"]}");
}

TEST_F(DashboardStoreTest, UnknownDataDirectoryFailsBothWays) {
    const DataDirectory unknown = [] { return Result<fs::path>::fail("unknown path"); };
    EXPECT_EQ(load_dashboard(unknown).error(), "unknown path");
    EXPECT_EQ(save_dashboard(unknown, json::array(), std::nullopt).error(), "unknown path");
}

TEST_F(DashboardStoreTest, DataDirectoryThatCannotBeCreatedGivesTheSystemErrorText) {
    // A plain file blocks the path where a directory is needed, so creating anything below it
    // fails with ENOTDIR, which is 20 on Linux.
    write_file(temp_ / "share", "a file where a directory should be");
    EXPECT_EQ(load().error(), "Not a directory (os error 20)");
    EXPECT_EQ(save(json::array()).error(), "Not a directory (os error 20)");
    EXPECT_EQ(read_file(temp_ / "share"), "a file where a directory should be");
}

TEST_F(DashboardStoreTest, UnwritableDashboardIsRefusedBeforeAnythingIsWritten) {
    store_text("{\"items\": [\"old\"]}");
    // The byte FF can never occur in UTF-8. The 128 nested lists sit inside the dashboard's own
    // object, which makes 129 levels, one too many to be read back.
    const std::pair<json, std::string> cases[] = {
        {json::array({std::string("bad \xFF")}), "the dashboard contains text that is not valid UTF-8"},
        {json::parse(std::string(128, '[') + std::string(128, ']')), "the dashboard is nested deeper than 128 levels"},
    };
    for (const auto& [items, message] : cases) {
        EXPECT_EQ(save(items).error(), message);
        EXPECT_EQ(read_file(file()), "{\"items\": [\"old\"]}");
        EXPECT_EQ(list_directory(directory()), std::set<std::string>{"dashboard.json"});
    }
    // C3 opens a two-byte sequence whose second byte is missing; the background is checked just
    // like the items.
    EXPECT_EQ(save(json::array(), std::string("\xC3")).error(), "the dashboard contains text that is not valid UTF-8");
    // The deepest items that can be read back are saved.
    const json deepest = json::parse(std::string(127, '[') + std::string(127, ']'));
    // 127 lists plus the enclosing object make exactly 128 levels, the deepest that load accepts.
    ASSERT_TRUE(save(deepest));
    EXPECT_EQ(load().value().items, deepest);
}

TEST_F(DashboardStoreTest, UnreadableDashboardIsKeptAsideBeforeASaveReplacesIt) {
    // The text breaks off before its closing brackets, like a file that was only partly written.
    store_text("{\"items\": [\"precious\"");
    ASSERT_FALSE(load());
    ASSERT_TRUE(save(json::array({"new"})));
    EXPECT_EQ(load().value().items, json::array({"new"}));
    const auto names = list_directory(directory());
    ASSERT_EQ(names.size(), 2u);
    const std::string kept = *std::next(names.begin());
    EXPECT_TRUE(std::regex_match(kept, std::regex(R"(dashboard\.json\.corrupt-\d{8}T\d{6}Z)"))) << kept;
    EXPECT_EQ(read_file(directory() / kept), "{\"items\": [\"precious\"");
    // The invalid file is not an earlier version of the dashboard.
    EXPECT_FALSE(fs::exists(directory() / "backups"));

    // A good file is replaced, and kept as an earlier version, not aside.
    ASSERT_TRUE(save(json::array({"newer"})));
    // Still a single set-aside copy: the file replaced this time was valid, so it went to
    // "backups".
    EXPECT_EQ(list_directory(directory()), (std::set<std::string>{"backups", "dashboard.json", kept}));
}

TEST_F(DashboardStoreTest, DirectoryInPlaceOfTheFileIsReportedAndMovedAsideBySave) {
    // This creates dashboard.json itself as a directory with a subdirectory in it, so it is not
    // empty when save has to move it.
    fs::create_directories(file() / "inside");
    EXPECT_EQ(load().error(), "Is a directory (os error 21)");
    ASSERT_TRUE(save(json::array()));
    EXPECT_EQ(read_file(file()), "{\n  \"background\": null,\n  \"items\": []\n}");
    bool kept = false;
    for (const auto& name : list_directory(directory())) {
        // Finding "inside" under the new name shows that the directory was moved whole, not
        // emptied or recreated.
        if (name.rfind("dashboard.json.corrupt-", 0) == 0) kept = fs::is_directory(directory() / name / "inside");
    }
    EXPECT_TRUE(kept);
}

TEST_F(DashboardStoreTest, PipeInPlaceOfTheFileFailsWithoutBlocking) {
    fs::create_directories(directory());
    // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a
    // blocking open would hang the test.
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    EXPECT_EQ(load().error(), "dashboard.json non è un file regolare");
}

TEST_F(DashboardStoreTest, SaveKeepsASymbolicLinkAndWritesThroughIt) {
    fs::create_directories(directory());
    const fs::path real = temp_ / "synced" / "my-dashboard.json";
    fs::create_directories(real.parent_path());
    write_file(real, "{\"items\": []}");
    fs::create_symlink(real, file());
    // Renaming a new file over the link would turn it into a regular file and leave the linked one
    // outdated; both are checked below.
    ASSERT_TRUE(save(json::array({1})));
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(read_file(real), "{\n  \"background\": null,\n  \"items\": [\n    1\n  ]\n}");
    EXPECT_EQ(load().value().items, json::array({1}));
}

TEST_F(DashboardStoreTest, PermissionsOfAnExistingFileAreKeptAndNewFilesFollowTheUmask) {
    const mode_t old_umask = ::umask(027);
    ASSERT_TRUE(save(json::array()));
    // 0666 with the bits of 027 removed is 0640.
    EXPECT_EQ(fs::status(file()).permissions(), fs::perms(0640));
    ::umask(022);
    ::chmod(file().c_str(), 0604);
    ASSERT_TRUE(save(json::array({1})));
    // A new file under umask 022 would get 0644, so 0604 can only have been taken over from the
    // file being replaced.
    EXPECT_EQ(fs::status(file()).permissions(), fs::perms(0604));
    ::umask(old_umask);
}

TEST_F(DashboardStoreTest, StaleTemporaryFilesGoAtTheNextSaveButALiveWritersStay) {
    fs::create_directories(directory());
    const fs::path dead = directory() / ".dashboard.json.tmp-0dead0";
    const fs::path live = directory() / ".dashboard.json.tmp-11fe11";
    // Differs only in the name it was made for; save clears leftovers of its own file and no
    // others.
    const fs::path unrelated = directory() / ".other.json.tmp-0dead0";
    write_file(dead, "{\"items\": [");
    write_file(live, "{\"items\": [");
    write_file(unrelated, "x");
    // A writer that is still running holds a lock on its temporary file.
    const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // A flock lock belongs to the open file description, so this descriptor conflicts with one
    // that save opens, even within the same process.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ASSERT_TRUE(save(json::array()));
    // No "backups" yet, because this first save had no earlier dashboard to keep.
    EXPECT_EQ(list_directory(directory()),
              (std::set<std::string>{".dashboard.json.tmp-11fe11", ".other.json.tmp-0dead0", "dashboard.json"}));
    ::close(held);
    // Closing the descriptor released the lock, so the same file now counts as abandoned and goes.
    ASSERT_TRUE(save(json::array()));
    EXPECT_EQ(list_directory(directory()),
              (std::set<std::string>{".other.json.tmp-0dead0", "backups", "dashboard.json"}));
}

TEST_F(DashboardStoreTest, LaterSaveDeterminesTheContent) {
    ASSERT_TRUE(save(json::array({"first"})));
    ASSERT_TRUE(save(json::array({"second"}), "bg"));
    auto loaded = load();
    EXPECT_EQ(loaded.value().items, json::array({"second"}));
    EXPECT_EQ(loaded.value().background, "bg");
    // The first dashboard was valid, so it is kept in "backups" and nothing is set aside.
    EXPECT_EQ(list_directory(directory()), (std::set<std::string>{"backups", "dashboard.json"}));
}

// The stamp is passed in, which lets the test force a clash within one second. The plain name and
// the one ending in -2 are taken, so the copy gets -3.
TEST(KeepAside, NeverOverwritesAnEarlierCopy) {
    TempDir temp;
    const fs::path target = temp / "dashboard.json";
    write_file(target, "third");
    write_file(temp / "dashboard.json.corrupt-20261215T103000Z", "first");
    write_file(temp / "dashboard.json.corrupt-20261215T103000Z-2", "second");
    auto kept = keep_aside(target, "20261215T103000Z");
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(kept.value(), temp / "dashboard.json.corrupt-20261215T103000Z-3");
    EXPECT_EQ(read_file(kept.value()), "third");
    EXPECT_EQ(read_file(temp / "dashboard.json.corrupt-20261215T103000Z"), "first");
    EXPECT_EQ(read_file(temp / "dashboard.json.corrupt-20261215T103000Z-2"), "second");
    // The original stays in place until a new file replaces it.
    EXPECT_EQ(read_file(target), "third");
}

TEST(UtcStamp, HasTheCompactIsoForm) {
    // The value depends on the clock, so only the shape is checked: eight digits, T, six digits,
    // Z, as in 20261215T103000Z.
    EXPECT_TRUE(std::regex_match(utc_stamp(), std::regex(R"(\d{8}T\d{6}Z)")));
}

}  // namespace
}  // namespace quenzar
