// The store against other programs writing dashboard.json: saves never overwrite a change they
// have not seen, and its own saves are not taken for someone else's.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/unique_fd.hpp"
#include "store/atomic_file.hpp"
#include "store/dashboard_store.hpp"
#include "store/version_history.hpp"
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
    Result<DashboardData> load(std::chrono::milliseconds settle = writing_settle_time) {
        return load_dashboard(data_directory(), &seen_, settle);
    }
    Status save(const json& items) {
        SaveOptions options;
        options.seen = &seen_;
        return save_dashboard(data_directory(), items, std::nullopt, options);
    }
    bool changed() const { return changed_since_seen(data_directory(), seen_); }
    std::size_t versions() const {
        return fs::exists(directory() / "backups") ? list_directory(directory() / "backups").size() : 0;
    }
    std::string newest_version() const {
        return read_file(directory() / "backups" / stored_versions(directory() / "backups").front().name);
    }
    std::vector<std::string> kept_aside() const {
        std::vector<std::string> names;
        for (const auto& name : list_directory(directory())) {
            if (name.rfind("dashboard.json.corrupt-", 0) == 0) names.push_back(name);
        }
        return names;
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
        seen_.forget();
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

        // A deleted file is no empty dashboard: the page is told, and keeps what it shows.
        if (auto reloaded = load(); theirs == "<none>") {
            EXPECT_EQ(reloaded.error(), dashboard_deleted_text);
        } else {
            ASSERT_TRUE(reloaded);
        }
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

TEST_F(OutsideChangeTest, AFileBeingWrittenInPlaceIsNeitherReplacedNorKeptAside) {
    ASSERT_TRUE(load());
    ASSERT_TRUE(save(json::array({"mine"})));
    const std::string theirs = R"({"items": ["theirs", "and more of theirs"]})";
    // Another program truncates the file, writes part of its content and pauses.
    UniqueFd writer(::open(file().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    ASSERT_TRUE(writer);
    ASSERT_TRUE(write_all(writer.get(), std::string_view(theirs).substr(0, 20)));
    const std::string part = read_file(file());

    // The page hears of it and looks: the file is not judged yet.
    const auto patient = std::chrono::minutes(1);
    EXPECT_EQ(load(patient).error(), dashboard_writing_text);
    // A save meanwhile is refused as one over an unseen change: nothing written, nothing set aside.
    EXPECT_EQ(save(json::array({"mine", 2})).error(), dashboard_changed_text);
    EXPECT_EQ(read_file(file()), part);
    EXPECT_EQ(kept_aside(), std::vector<std::string>{});

    // The writer finishes: the page reads the whole file, and its next save keeps it as a version.
    ASSERT_TRUE(write_all(writer.get(), std::string_view(theirs).substr(20)));
    writer.reset();
    EXPECT_EQ(load(patient).value().items, json::array({"theirs", "and more of theirs"}));
    ASSERT_TRUE(save(json::array({"theirs", "and more of theirs", "mine"})));
    EXPECT_EQ(newest_version(), theirs);
    EXPECT_EQ(kept_aside(), std::vector<std::string>{});
}

TEST_F(OutsideChangeTest, AFileThatStaysBrokenIsKeptAsideOnceAndThePageIsToldWhere) {
    struct Case {
        const char* what;
        const char* text;
        const char* error;
        bool judged_at_once;  // well-formed text is no file cut short
    };
    const Case cases[] = {
        {"cut short", R"({"items": [)", nullptr, false},
        {"not a dashboard", R"({"items": 5})", "the dashboard's items are not a list", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(directory());
        seen_.forget();
        ASSERT_TRUE(load());
        ASSERT_TRUE(save(json::array({"mine"})));
        const std::size_t kept_versions = versions();
        write_file(file(), c.text);

        // Judged once it has stayed as it is for the settling time: short here, or not needed.
        std::string error;
        const auto settle =
            c.judged_at_once ? std::chrono::milliseconds(std::chrono::minutes(1)) : std::chrono::milliseconds(100);
        ASSERT_TRUE(testing::eventually([&] {
            error = load(settle).error();
            return error != dashboard_writing_text;
        }));
        ASSERT_EQ(kept_aside().size(), 1u);
        const std::string kept = kept_aside()[0];
        EXPECT_EQ(read_file(directory() / kept), c.text);
        const std::string where = "; il file è stato messo da parte come " + (directory() / kept).string();
        ASSERT_GT(error.size(), where.size());
        EXPECT_EQ(error.substr(error.size() - where.size()), where);
        if (c.error != nullptr) {
            EXPECT_EQ(error, c.error + where);
        }
        // Looking again keeps nothing more and says the same.
        EXPECT_EQ(load(settle).error(), error);
        EXPECT_EQ(kept_aside().size(), 1u);

        // The page has been told: its save replaces the file, which is no earlier version.
        ASSERT_TRUE(save(json::array({"mine", 2})));
        EXPECT_EQ(load().value().items, json::array({"mine", 2}));
        EXPECT_EQ(versions(), kept_versions);
        EXPECT_EQ(read_file(directory() / kept), c.text);
    }
}

TEST_F(OutsideChangeTest, AFileDeletedFromOutsideIsKeptAsAVersionByTheNextSave) {
    struct Case {
        const char* how;
        std::function<void(const fs::path&)> remove;
        std::string kept;  // the version the next save keeps; empty: the file as the program left it
    };
    const Case cases[] = {
        {"deleted", [](const fs::path& file) { fs::remove(file); }, ""},
        {"moved elsewhere", [](const fs::path& file) { fs::rename(file, file.parent_path().parent_path() / "moved"); },
         ""},
        {"written in place, then deleted",
         [](const fs::path& file) {
             write_file(file, R"({"items": ["theirs"]})");
             fs::remove(file);
         },
         R"({"items": ["theirs"]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        fs::remove_all(directory());
        seen_.forget();
        ASSERT_TRUE(load());
        ASSERT_TRUE(save(json::array({"first"})));
        ASSERT_TRUE(save(json::array({"last known"})));
        const std::string last = c.kept.empty() ? read_file(file()) : c.kept;
        const std::size_t kept_versions = versions();

        c.remove(file());
        EXPECT_TRUE(changed());
        // The page is told, instead of being given an empty dashboard, for as long as it asks.
        EXPECT_EQ(load().error(), dashboard_deleted_text);
        EXPECT_FALSE(changed());
        EXPECT_EQ(load().error(), dashboard_deleted_text);
        EXPECT_FALSE(fs::exists(file()));

        ASSERT_TRUE(save(json::array({"last known", "after"})));
        EXPECT_EQ(load().value().items, json::array({"last known", "after"}));
        ASSERT_EQ(versions(), kept_versions + 1);
        EXPECT_EQ(newest_version(), last);
        EXPECT_FALSE(changed());
    }
}

TEST_F(OutsideChangeTest, AFileThatNeverExistedIsAnEmptyDashboard) {
    // Nothing was had, so nothing was deleted: a first start, or the page before its first save.
    EXPECT_EQ(load().value().items, json::array());
    EXPECT_EQ(load().value().items, json::array());
    ASSERT_TRUE(save(json::array({"first"})));
    EXPECT_EQ(versions(), 0u);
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
        // A fresh start for each case: the link is no deletion of the file the last case saved.
        seen_.forget();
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
