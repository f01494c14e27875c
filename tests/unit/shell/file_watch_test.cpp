// The watcher on a real folder with GIO's own main loop: another program's change reaches the
// notification, the program's own saves do not.

#include "shell/file_watch.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "../store/test_support.hpp"
#include "store/dashboard_store.hpp"

namespace quenzar {
namespace {

using nlohmann::json;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class FileWatchTest : public ::testing::Test {
protected:
    FileWatchTest() {
        fs::create_directories(directory());
        data_directory_ = [dir = directory()] { return Result<fs::path>::ok(dir); };
    }
    fs::path directory() const { return temp_ / "app"; }
    fs::path file() const { return directory() / "dashboard.json"; }

    std::unique_ptr<FileWatcher> watch() {
        return std::make_unique<FileWatcher>(
            dashboard_paths(data_directory_), [this] { return changed_since_seen(data_directory_, seen_); },
            [this] { ++notified_; });
    }
    // Runs the main loop for `span`, or until a notification when `until_notified`.
    void spin(std::chrono::milliseconds span, bool until_notified = false) {
        const auto end = Clock::now() + span;
        while (Clock::now() < end && !(until_notified && notified_ > 0)) g_main_context_iteration(nullptr, FALSE);
    }
    Status save(const json& items) {
        SaveOptions options;
        options.seen = &seen_;
        return save_dashboard(data_directory_, items, std::nullopt, options);
    }

    TempDir temp_;
    DataDirectory data_directory_;
    SeenStamp seen_;
    int notified_ = 0;
};

TEST_F(FileWatchTest, OwnSavesAreIgnored) {
    ASSERT_TRUE(load_dashboard(data_directory_, &seen_));
    const auto watcher = watch();
    ASSERT_EQ(watcher->watched_folders(), 1u);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(save(json::array({i})));
    // Long past the settling delay: had the saves counted, the notification would be here.
    spin(std::chrono::milliseconds(800));
    EXPECT_EQ(notified_, 0);
}

TEST_F(FileWatchTest, AnotherProgramsChangesAreReported) {
    ASSERT_TRUE(save(json::array({"mine"})));
    const auto watcher = watch();
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"renamed over it",
         [&] {
             write_file(directory() / ".sync-tmp", R"({"items": ["theirs"]})");
             fs::rename(directory() / ".sync-tmp", file());
         }},
        {"written in place", [&] { write_file(file(), R"({"items": ["theirs", "again"]})"); }},
        {"deleted", [&] { fs::remove(file()); }},
    };
    for (const auto& [how, change] : changes) {
        notified_ = 0;
        change();
        // Generous: only a broken watcher waits this long.
        spin(std::chrono::seconds(10), true);
        EXPECT_EQ(notified_, 1) << how;
        // The page reloads; the same state is not reported again.
        ASSERT_TRUE(load_dashboard(data_directory_, &seen_).has_value() || !fs::exists(file()));
        spin(std::chrono::milliseconds(300));
        EXPECT_EQ(notified_, 1) << how;
    }
}

TEST_F(FileWatchTest, OtherFilesInTheFolderAreNotLookedAt) {
    ASSERT_TRUE(save(json::array({"mine"})));
    int asked = 0;
    FileWatcher watcher(
        dashboard_paths(data_directory_),
        [&] {
            ++asked;
            return true;
        },
        [this] { ++notified_; });
    write_file(directory() / "notes.json", "{}");
    write_file(directory() / "dashboard.json.bak", "{}");
    spin(std::chrono::milliseconds(800));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(notified_, 0);
}

}  // namespace
}  // namespace quenzar
