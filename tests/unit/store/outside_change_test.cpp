// The store against other programs writing dashboard.json: saves never overwrite a change they
// have not seen, and its own saves are not taken for someone else's.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "store/dashboard_store.hpp"
#include "test_support.hpp"

namespace quenzar {
namespace {

using nlohmann::json;
using testing::list_directory;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

class OutsideChangeTest : public ::testing::Test {
protected:
    fs::path directory() const { return temp_ / "app"; }
    fs::path file() const { return directory() / "dashboard.json"; }
    DataDirectory data_directory() const {
        return [dir = directory()] { return Result<fs::path>::ok(dir); };
    }
    Result<DashboardData> load() { return load_dashboard(data_directory(), &seen_); }
    Status save(const json& items) {
        SaveOptions options;
        options.seen = &seen_;
        return save_dashboard(data_directory(), items, std::nullopt, options);
    }
    bool changed() const { return changed_since_seen(data_directory(), seen_); }
    std::size_t versions() const {
        return fs::exists(directory() / "backups") ? list_directory(directory() / "backups").size() : 0;
    }

    TempDir temp_;
    SeenStamp seen_;
};

// How another program may change the file.
struct Change {
    const char* how;
    std::function<void(const fs::path&)> apply;
};

const Change kChanges[] = {
    {"a new file renamed over it",
     [](const fs::path& file) {
         write_file(file.string() + ".sync-tmp", R"({"items": ["theirs"]})");
         fs::rename(file.string() + ".sync-tmp", file);
     }},
    {"written in place", [](const fs::path& file) { write_file(file, R"({"items": ["theirs", "longer"]})"); }},
    {"written in place to the same size",
     [](const fs::path& file) {
         const std::string old = read_file(file);
         std::string same_size = old;
         same_size[same_size.rfind('2')] = '3';
         // A different modification time, as any later write has.
         ::usleep(20'000);
         write_file(file, same_size);
     }},
    {"deleted", [](const fs::path& file) { fs::remove(file); }},
};

TEST_F(OutsideChangeTest, ASaveAfterAnUnseenChangeIsRefusedAndLeavesTheirFile) {
    for (const auto& change : kChanges) {
        SCOPED_TRACE(change.how);
        fs::remove_all(directory());
        ASSERT_TRUE(load());
        ASSERT_TRUE(save(json::array({"mine"})));
        ASSERT_TRUE(save(json::array({"mine", 2})));
        const std::size_t kept = versions();
        EXPECT_FALSE(changed());

        change.apply(file());
        const std::string theirs = fs::exists(file()) ? read_file(file()) : "<none>";
        EXPECT_TRUE(changed());
        EXPECT_EQ(save(json::array({"mine", 3})).error(), "La dashboard è cambiata su disco ed è stata ricaricata");
        EXPECT_EQ(fs::exists(file()) ? read_file(file()) : "<none>", theirs);
        EXPECT_EQ(versions(), kept);
        // Refused again until the page has read what is there now.
        EXPECT_FALSE(save(json::array({"mine", 3})));

        ASSERT_TRUE(load());
        EXPECT_FALSE(changed());
        ASSERT_TRUE(save(json::array({"merged"})));
        EXPECT_EQ(load().value().items, json::array({"merged"}));
    }
}

TEST_F(OutsideChangeTest, AFileCreatedWhereThereWasNoneIsAChangeToo) {
    ASSERT_TRUE(load());
    EXPECT_FALSE(changed());
    fs::create_directories(directory());
    write_file(file(), R"({"items": ["theirs"]})");
    EXPECT_TRUE(changed());
    EXPECT_EQ(save(json::array({"mine"})).error(), "La dashboard è cambiata su disco ed è stata ricaricata");
    EXPECT_EQ(load().value().items, json::array({"theirs"}));
}

TEST_F(OutsideChangeTest, OwnSavesAreNeverTakenForAnotherProgramsChange) {
    ASSERT_TRUE(load());
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(save(json::array({i})));
        EXPECT_FALSE(changed()) << "after save " << i;
    }
    // Keeping versions adds links to the replaced files; the current file is still ours.
    EXPECT_EQ(versions(), 4u);
    EXPECT_FALSE(changed());
}

TEST_F(OutsideChangeTest, AnUnreadableChangeOnceLoadedIsKeptAsideByTheNextSave) {
    ASSERT_TRUE(load());
    ASSERT_TRUE(save(json::array({"mine"})));
    write_file(file(), R"({"items": [)");
    EXPECT_FALSE(save(json::array({"mine", 2})));
    // The page was told what is there; saving then keeps the broken file aside, as always.
    EXPECT_FALSE(load());
    EXPECT_FALSE(changed());
    ASSERT_TRUE(save(json::array({"mine", 2})));
    bool kept_aside = false;
    for (const auto& name : list_directory(directory())) {
        if (name.rfind("dashboard.json.corrupt-", 0) == 0)
            kept_aside = read_file(directory() / name) == R"({"items": [)";
    }
    EXPECT_TRUE(kept_aside);
}

TEST_F(OutsideChangeTest, WithoutAnyLoadNothingIsChecked) {
    fs::create_directories(directory());
    write_file(file(), R"({"items": []})");
    EXPECT_FALSE(changed());
    EXPECT_TRUE(save(json::array({1})));
}

TEST_F(OutsideChangeTest, EachSaveKeepsTheVersionItReplaces) {
    ASSERT_TRUE(save(json::array({"first"})));
    EXPECT_EQ(versions(), 0u);
    const std::string first = read_file(file());
    ASSERT_TRUE(save(json::array({"second"})));
    ASSERT_EQ(versions(), 1u);
    const fs::path kept = directory() / "backups" / *list_directory(directory() / "backups").begin();
    EXPECT_EQ(read_file(kept), first);
    // Without history, nothing more is kept.
    SaveOptions options;
    options.keep_versions = false;
    ASSERT_TRUE(save_dashboard(data_directory(), json::array({"third"}), std::nullopt, options));
    EXPECT_EQ(versions(), 1u);
}

TEST_F(OutsideChangeTest, ADanglingLinkIsWrittenThroughCreatingItsFile) {
    fs::create_directories(directory());
    fs::create_directories(temp_ / "synced" / "deeper");
    struct Case {
        const char* what;
        fs::path link_to;  // as stored in the link
        fs::path created;  // the file that must appear
    };
    const Case cases[] = {
        {"absolute", temp_ / "synced" / "a.json", temp_ / "synced" / "a.json"},
        {"relative", fs::path("..") / "synced" / "b.json", temp_ / "synced" / "b.json"},
        {"through a second link", temp_ / "synced" / "second-link.json", temp_ / "synced" / "deeper" / "c.json"},
    };
    fs::create_symlink(fs::path("deeper") / "c.json", temp_ / "synced" / "second-link.json");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file());
        fs::create_symlink(c.link_to, file());
        ASSERT_FALSE(fs::exists(c.created));
        ASSERT_TRUE(load());
        ASSERT_TRUE(save(json::array({c.what})));
        EXPECT_TRUE(fs::is_symlink(file()));
        ASSERT_TRUE(fs::is_regular_file(c.created));
        EXPECT_EQ(load().value().items, json::array({c.what}));
        // Changes to the file behind the link are watched under its own name too.
        const auto paths = dashboard_paths(data_directory());
        ASSERT_EQ(paths.size(), 2u);
        EXPECT_EQ(fs::canonical(paths[1]), fs::canonical(c.created));
    }
}

}  // namespace
}  // namespace quenzar
