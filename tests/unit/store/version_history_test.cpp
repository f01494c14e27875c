/*
 * Tests the earlier versions of dashboard.json: how they are named, kept, thinned out, listed and
 * read, and how often a save keeps one. A version's name carries its time, which orders the list
 * and decides what is pruned. Keeping links the file about to be replaced into the backups folder,
 * and VersionPace decides whether a save should do so. Time comes in as an argument or through a
 * clock function, so days and pauses pass without waiting. The last test runs real saves through
 * all of it.
 */
#include "store/version_history.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

// Times here are milliseconds since 1970, in UTC, so an hour is 3,600,000.
constexpr std::int64_t kHour = 3600 * 1000;
constexpr std::int64_t kDay = 24 * kHour;
constexpr std::uint64_t kMB = 1024 * 1024;
// 2026-12-15T18:00:00Z
constexpr std::int64_t kNow = 1'797'357'600'000;

DayOf utc_days() {
    // Rounds down for times before 1970 too: -1 ms gives (-1 - 86,400,000 + 1) / 86,400,000 = -1.
    // Plain division would give 0 and merge that day with the first of 1970. Using UTC days keeps
    // the results the same in any time zone.
    return [](std::int64_t ms) { return ms >= 0 ? ms / kDay : (ms - kDay + 1) / kDay; };
}

TEST(VersionName, SpellsTheUtcTimeAndReadsBackOnlyThatSpelling) {
    EXPECT_EQ(version_name(kNow), "dashboard-20261215T180000.000Z.json");
    EXPECT_EQ(version_name(kNow + 123), "dashboard-20261215T180000.123Z.json");
    // The number tells apart versions of one millisecond. It starts at 2, as the first has no
    // suffix, and version_time reads the same time from both spellings.
    EXPECT_EQ(version_name(kNow + 123, 2), "dashboard-20261215T180000.123Z-2.json");
    EXPECT_EQ(version_time("dashboard-20261215T180000.123Z.json"), kNow + 123);
    EXPECT_EQ(version_time("dashboard-20261215T180000.123Z-2.json"), kNow + 123);
    // Time 0 is a valid answer, so a refused name has to be an empty optional and not a zero.
    EXPECT_EQ(version_time("dashboard-19700101T000000.000Z.json"), 0);
    for (const char* name : {
             "dashboard-20261315T180000.000Z.json",       // no 13th month
             "dashboard-20261232T180000.000Z.json",       // no 32nd day
             "dashboard-20261215T180000Z.json",           // no milliseconds
             "dashboard-20261215T180000.000Z-1.json",     // the first has no number
             "dashboard-20261215T180000.000Z-02.json",    // numbers are not padded
             "dashboard-20261215T180000.000Z.json.tmp",   // another file
             "../dashboard-20261215T180000.000Z.json",    // outside the folder
             "dashboard-20261215T180000.000Z/../x.json",  // a path
             "dashboard.json",
             "",
         }) {
        EXPECT_FALSE(version_time(name)) << name;
    }
}

struct PruneCase {
    const char* what;
    // Each version: how long before now it was replaced, and its size.
    std::vector<std::pair<std::int64_t, std::uint64_t>> versions;
    // Indices into `versions` that must be dropped.
    std::set<std::size_t> dropped;
};

// Ages grow with the index, so the list runs from newest to oldest: a step of kHour / 60 and a
// count of 5 give ages of 0 to 4 minutes.
std::vector<std::pair<std::int64_t, std::uint64_t>> every(std::int64_t step, int count, std::uint64_t bytes,
                                                          std::int64_t start = 0) {
    std::vector<std::pair<std::int64_t, std::uint64_t>> list;
    for (int i = 0; i < count; ++i) list.emplace_back(start + i * step, bytes);
    return list;
}

// Appending leaves the indices of `a` as they are, and those of `b` start at a.size(); with 20 in
// `a`, the first of `b` is 20.
std::vector<std::pair<std::int64_t, std::uint64_t>> join(std::vector<std::pair<std::int64_t, std::uint64_t>> a,
                                                         const std::vector<std::pair<std::int64_t, std::uint64_t>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The end is not included: range(20, 25) is 20 to 24.
std::set<std::size_t> range(std::size_t from, std::size_t to) {
    std::set<std::size_t> set;
    for (std::size_t i = from; i < to; ++i) set.insert(i);
    return set;
}

// A version stays if it is among the newest 20 or is the last of its day, today and the 13 days
// before. With 20 from today, the one from exactly a day ago is the last of yesterday and stays,
// while the one an hour older goes. The size cap then cuts from the old end: 3 x 60 MB plus 30 MB
// is 210 MB, so the 30 MB version goes, and so does a tiny older one that would have fitted.
TEST(VersionsToPrune, KeepsTheNewestTwentyTheLastOfEachOfFourteenDaysWithinTwoHundredMegabytes) {
    // Versions are listed newest first: index 0 was replaced `age` ms before now.
    const PruneCase cases[] = {
        {"nothing to prune", every(kHour / 60, 5, 1000), {}},
        {"25 today: the oldest 5 go", every(kHour / 60, 25, 1000), range(20, 25)},
        {"one a day for 30 days: the newest 20 stay", every(kDay, 30, 1000), range(20, 30)},
        {"20 this morning, then older days: one per day up to 13 days back",
         join(every(kHour / 60, 20, 1000),
              {{kDay, 1000}, {kDay + kHour, 1000}, {13 * kDay, 1000}, {14 * kDay, 1000}, {30 * kDay, 1000}}),
         {21, 23, 24}},
        {"six of 40 MB: 200 MB hold five", every(kHour, 6, 40 * kMB), {5}},
        {"over the cap, the oldest go first even when a day would keep them",
         join(every(kHour / 60, 3, 60 * kMB), {{3 * kDay, 30 * kMB}}),
         {3}},
        {"over the cap, as many of the oldest go as needed",
         join(every(kHour / 60, 3, 60 * kMB), {{3 * kDay, 30 * kMB}, {5 * kDay, 1000}}),
         {3, 4}},
        {"exactly 200 MB is within the cap", every(kHour, 4, 50 * kMB), {}},
        {"a version larger than the cap on its own is not kept", {{kHour, 201 * kMB}}, {0}},
        {"a clock set back: a version from the future still counts as recent", {{-kDay, 1000}, {kDay * 40, 1000}}, {}},
    };
    for (const auto& c : cases) {
        std::vector<StoredVersion> versions;
        for (std::size_t i = 0; i < c.versions.size(); ++i) {
            // A negative age gives a time after now, which is how the case with the clock set back
            // is made.
            const std::int64_t time = kNow - c.versions[i].first;
            versions.push_back(StoredVersion{version_name(time), time, c.versions[i].second});
        }
        std::set<std::string> expected;
        // Names are collected before the list is reversed, since the indices no longer match
        // afterwards.
        for (std::size_t i : c.dropped) expected.insert(versions[i].name);
        // The order of the input does not matter.
        std::reverse(versions.begin(), versions.end());
        const auto dropped = versions_to_prune(versions, kNow, utc_days());
        // Compared as sets, because the order in which names are returned is not part of what is
        // tested.
        EXPECT_EQ(std::set<std::string>(dropped.begin(), dropped.end()), expected) << c.what;
    }
}

TEST(KeepVersion, LinksTheReplacedFileWithoutCopyingAndNeverOverwrites) {
    TempDir temp;
    write_file(temp / "dashboard.json", "old");
    // The test does not create this folder, so keep_version has to.
    const fs::path backups = temp / "backups";
    auto first = keep_version(temp / "dashboard.json", backups, kNow);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first.value(), backups / "dashboard-20261215T180000.000Z.json");
    struct stat a {
    }, b{};
    ::stat((temp / "dashboard.json").c_str(), &a);
    ::stat(first.value().c_str(), &b);
    // The same inode means a hard link, with one content under two names. Rewriting dashboard.json
    // in place would therefore change the kept version as well; a save has to put a new file there
    // instead.
    EXPECT_EQ(a.st_ino, b.st_ino);
    // The same millisecond again: a second name.
    auto second = keep_version(temp / "dashboard.json", backups, kNow);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second.value(), backups / "dashboard-20261215T180000.000Z-2.json");
    EXPECT_EQ(read_file(first.value()), "old");
}

TEST(StoredVersions, VersionsOfTheSameMillisecondAreListedLastKeptFirst) {
    TempDir temp;
    // Number 1 gives the name without a suffix. The 10 is there because comparing the names as
    // text would put "-10" before "-2", while the list must go by the number.
    for (int number : {1, 2, 9, 10}) write_file(temp / version_name(kNow, number), std::to_string(number));
    write_file(temp / version_name(kNow - 1), "older");
    std::vector<std::string> names;
    for (const auto& version : stored_versions(temp.path())) names.push_back(version.name);
    EXPECT_EQ(names, (std::vector<std::string>{version_name(kNow, 10), version_name(kNow, 9), version_name(kNow, 2),
                                               version_name(kNow), version_name(kNow - 1)}));
}

TEST(PruneVersions, DeletesOnlyVersionsAndLeavesOtherFiles) {
    TempDir temp;
    // All 23 fall within 22 seconds of one day, so only the count of 20 matters and the three
    // oldest go. With notes.txt that leaves 21 names.
    for (int i = 0; i < 23; ++i) write_file(temp / version_name(kNow - i * 1000), std::to_string(i));
    write_file(temp / "notes.txt", "mine");
    prune_versions(temp.path(), kNow, utc_days());
    const auto names = list_directory(temp.path());
    EXPECT_EQ(names.size(), 21u);
    EXPECT_TRUE(names.count("notes.txt"));
    EXPECT_TRUE(names.count(version_name(kNow)));
    EXPECT_FALSE(names.count(version_name(kNow - 22 * 1000)));
}

TEST(VersionsReply, ListsNewestFirstWithTheirTilesAndReadsOne) {
    TempDir temp;
    // The older version is written first, so the order of the list cannot come from the order of
    // creation.
    write_file(temp / version_name(kNow - kDay), R"({"background": null, "items": [{"id": "a"}]})");
    // A section heading is not a tile.
    write_file(temp / version_name(kNow),
               R"({"background": "bg", "items": [{"id": "s", "kind": "section"}, {"id": "a"}, {"id": "b"}]})");
    // The text is 11 characters long and stops inside the list, so the error points to column 12,
    // just past its end.
    write_file(temp / version_name(kNow - 2 * kDay), R"({"items": [)");
    write_file(temp / "dashboard-other.json", "{}");
    const json list = json::parse(versions_reply(temp.path()).value());
    // dashboard-other.json has no time in its name and is left out, but the version that cannot be
    // parsed is still listed.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["name"], "dashboard-20261215T180000.000Z.json");
    EXPECT_EQ(list[0]["time"], "2026-12-15T18:00:00.000Z");
    EXPECT_EQ(list[0]["tiles"], 2);
    EXPECT_EQ(list[1]["time"], "2026-12-14T18:00:00.000Z");
    EXPECT_EQ(list[1]["tiles"], 1);
    // An unreadable version has a null count and an error, so it cannot be mistaken for a
    // dashboard with no tiles.
    EXPECT_TRUE(list[2]["tiles"].is_null());
    EXPECT_EQ(list[2]["error"], "unexpected end of input at line 1 column 12");
    EXPECT_EQ(list[0]["bytes"], fs::file_size(temp / version_name(kNow)));

    // The reply is written afresh, with the items first and no spaces, and is not a copy of the
    // file's text.
    EXPECT_EQ(version_reply(temp.path(), version_name(kNow)).value(),
              R"({"items":[{"id":"s","kind":"section"},{"id":"a"},{"id":"b"}],"background":"bg"})");
    EXPECT_EQ(version_reply(temp.path(), version_name(kNow - 2 * kDay)).error(),
              "unexpected end of input at line 1 column 12");
    // A version that does not exist, a path out of the folder and a file that is no version all
    // get the same answer.
    for (const std::string& name :
         {version_name(kNow - 5 * kDay), std::string("../dashboard.json"), std::string("dashboard-other.json")}) {
        EXPECT_EQ(version_reply(temp.path(), name).error(), "Versione precedente non trovata") << name;
    }
    // No folder yet: no versions.
    EXPECT_EQ(versions_reply(temp / "missing").value(), "[]");
}

TEST(VersionsReply, OutlinesEachVersionSoThatOnlyRealChangesShow) {
    TempDir temp;
    const json older = json::parse(R"([
        {"id": "s", "kind": "section", "title": "Lavoro"},
        {"id": "a", "title": "Posta", "target": "https://mail.invalid", "kind": "url"},
        {"id": "b", "title": "Wiki", "target": "https://wiki.invalid", "kind": "url"},
        "not an object"])");
    // A full copy, so the edits below leave `older` as it was.
    json newer = older;
    newer[0]["folded"] = true;                     // folding: no change
    newer[1]["title"] = "Email";                   // a rename: same fingerprint, new title
    newer[2]["target"] = "https://wiki2.invalid";  // an edit: another fingerprint
    write_file(temp / version_name(kNow - kHour), json{{"items", older}, {"background", "data:a"}}.dump());
    write_file(temp / version_name(kNow), json{{"items", newer}, {"background", nullptr}}.dump());
    const json list = json::parse(versions_reply(temp.path()).value());
    ASSERT_EQ(list.size(), 2u);
    // An outline has one entry per item, in order: id, title, fingerprint and, for a section
    // heading only, a fourth element, 1.
    const json& now = list[0]["outline"];
    const json& before = list[1]["outline"];
    ASSERT_EQ(now.size(), 4u);
    EXPECT_EQ(now[0][0], "s");
    EXPECT_EQ(now[0][1], "Lavoro");
    EXPECT_EQ(now[0].size(), 4u);  // a section heading
    EXPECT_EQ(now[0][3], 1);
    EXPECT_EQ(now[1].size(), 3u);  // a tile
    EXPECT_EQ(now[0][2], before[0][2]);
    EXPECT_EQ(now[1][1], "Email");
    EXPECT_EQ(before[1][1], "Posta");
    // The title is not part of a tile's fingerprint but stands beside it, so a rename can be told
    // from an edit of the target.
    EXPECT_EQ(now[1][2], before[1][2]);
    EXPECT_NE(now[2][2], before[2][2]);
    // An item that is not an object keeps its place with a null id, so later positions do not
    // shift, and it still has a fingerprint to compare.
    EXPECT_EQ(now[3][0], nullptr);
    EXPECT_EQ(now[3][2], before[3][2]);
    EXPECT_NE(now[1][2], now[2][2]);
    EXPECT_TRUE(now[0][2].get<std::string>().size() == 12);
    // A missing background stays null, while one that is set appears as a string.
    EXPECT_TRUE(list[0]["background"].is_null());
    EXPECT_TRUE(list[1]["background"].is_string());
}

// Versions read once are not read again, yet a file put in a version's place is: the list never
// shows what a file no longer holds.
TEST(VersionsReply, AVersionFileReplacedSinceTheLastListIsReadAgain) {
    TempDir temp;
    const fs::path version = temp / version_name(kNow);
    write_file(version, R"({"items": [{"id": "a", "title": "Uno"}]})");
    write_file(temp / version_name(kNow - kHour), R"({"items": [)");
    // This first call matters: it gives the list the chance to remember both files before they
    // change.
    EXPECT_EQ(json::parse(versions_reply(temp.path()).value())[0]["outline"][0][1], "Uno");
    // The new content arrives by rename, as another file under the old name, while the broken
    // version below is rewritten in place. Both ways have to be noticed.
    write_file(temp / "next", R"({"items": [{"id": "a", "title": "Due"}, {"id": "b"}]})");
    fs::rename(temp / "next", version);
    // The unreadable one is put right meanwhile.
    write_file(temp / version_name(kNow - kHour), R"({"items": []})");
    const json list = json::parse(versions_reply(temp.path()).value());
    EXPECT_EQ(list[0]["outline"][0][1], "Due");
    EXPECT_EQ(list[0]["tiles"], 2);
    // Zero and not null: the earlier failure to read this version must not be remembered once its
    // file has changed.
    EXPECT_EQ(list[1]["tiles"], 0);
    // A deleted version has to leave the list even though it was read before.
    fs::remove(version);
    EXPECT_EQ(json::parse(versions_reply(temp.path()).value()).size(), 1u);
}

// A file named like a version yet far larger than any dashboard is listed as unreadable from its
// size alone: reading it whole took seconds and gigabytes.
TEST(VersionsReply, AVersionOverTheLimitIsListedAsUnreadableWithoutBeingRead) {
    TempDir temp;
    write_file(temp / version_name(kNow), R"({"items": [{"id": "a"}]})");
    const fs::path huge = temp / version_name(kNow - kHour);
    write_file(huge, R"({"items": [)");
    // off_t{3} makes the shift 64 bits wide; 3 << 30 is 3,221,225,472, too large for an int.
    ASSERT_EQ(::truncate(huge.c_str(), off_t{3} << 30), 0);  // a hole: no disk used

    const json list = json::parse(versions_reply(temp.path()).value());
    ASSERT_EQ(list.size(), 2u);
    // The oversized neighbour does not spoil the list: the normal version is still read and
    // counted.
    EXPECT_EQ(list[0]["tiles"], 1);
    EXPECT_EQ(list[1]["name"], version_name(kNow - kHour));
    EXPECT_EQ(list[1]["bytes"], 3ull << 30);
    EXPECT_TRUE(list[1]["tiles"].is_null());
    const std::string too_large = version_name(kNow - kHour) + " supera il limite di 256 MB";
    EXPECT_EQ(list[1]["error"], too_large);
    // Asking for the version directly gives the same refusal as the list.
    EXPECT_EQ(version_reply(temp.path(), version_name(kNow - kHour)).error(), too_large);
}

// Saves at these seconds, each over the file the one before wrote unless `other` says another
// program wrote it in between; `kept` is which of them keep the file they replace.
struct PaceCase {
    const char* what;
    std::vector<std::int64_t> seconds;
    // Runs parallel to `seconds`, with one answer for each save.
    std::vector<bool> kept;
    // Holds positions in `seconds`, not times; the default lets rows without another program leave
    // it out.
    std::set<std::size_t> other = {};
};

// A save keeps the file it replaces after 120 s of quiet or 600 s since the last kept one. In {0,
// 10, 130, 249} the third comes 120 s after the second and keeps, while the fourth comes after 119
// s and does not. In the long row no gap reaches 120 s, so only the distance from the last kept
// save counts: 600 and 1200 keep, 1199 does not.
TEST(VersionPace, SavesWithinTwoMinutesOfOneAnotherKeepOneVersion) {
    const PaceCase cases[] = {
        {"the program's first save keeps what it finds", {0}, {true}},
        {"a run of drags: only the first keeps", {0, 5, 30, 90, 200}, {true, false, false, false, false}},
        {"two minutes of quiet end a run", {0, 10, 130, 249}, {true, false, true, false}},
        {"a file another program wrote is kept at once", {0, 10, 20}, {true, true, false}, {1}},
        {"ten minutes of saves without a pause keep one every ten minutes",
         {0, 60, 120 - 1, 170, 280, 390, 500, 600, 610, 700, 800, 900, 1000, 1100, 1199, 1200},
         {true, false, false, false, false, false, false, true, false, false, false, false, false, false, false, true}},
        {"a clock set back counts as a pause", {100, 50, 60}, {true, true, false}},
    };
    for (const auto& c : cases) {
        std::int64_t now = 0;
        // The clock reads `now` by reference, so setting that variable moves the time for this
        // object.
        VersionPace pace([&] { return now; });
        FileStamp file{.exists = true, .inode = 1};
        std::vector<bool> kept;
        for (std::size_t i = 0; i < c.seconds.size(); ++i) {
            now = kNow + c.seconds[i] * 1000;
            // Makes the file differ from the one the last save reported, as if another program had
            // replaced it.
            if (c.other.count(i)) file.inode += 1000;
            // The order is that of a real save: ask about the file still in place, replace it,
            // then report the new file and whether the old one was kept. The inode grows by one
            // because a save puts a new file there.
            kept.push_back(pace.keeps(file));
            file.inode += 1;
            pace.saved(file, kept.back());
        }
        EXPECT_EQ(kept, c.kept) << c.what;
    }
}

TEST(VersionPace, QuietIsMeasuredFromTheLastSaveToTheMillisecond) {
    std::int64_t now = kNow;
    VersionPace pace([&] { return now; });
    const FileStamp first{.exists = true, .inode = 1}, second{.exists = true, .inode = 2};
    pace.saved(first, true);
    now += 2 * 60 * 1000 - 1;
    // 119,999 ms after the save the run still goes on; one more millisecond ends it. Asking does
    // not count as a save, or the second question would find a gap of only 1 ms.
    EXPECT_FALSE(pace.keeps(first));
    now += 1;
    EXPECT_TRUE(pace.keeps(first));
    // The same file rewritten in place (another time, another size) is another program's.
    FileStamp touched = first;
    touched.modified_ns += 1;
    // Back to one second after the save, well inside the run, so only the changed stamp can be the
    // reason for keeping.
    now = kNow + 1000;
    EXPECT_TRUE(pace.keeps(touched));
    EXPECT_TRUE(pace.keeps(second));
}

// dashboard.json and its versions through a run of saves, a pause, and a program that stops in the
// middle of a run (a crash or a quit) and starts again: the latest state is always the file, and
// every state that lasted two minutes, or that the program found at start, is a version.
TEST(VersionPace, SavesLoseNoStateThatLastedThroughACrashInTheMiddleOfARun) {
    TempDir temp;
    const fs::path directory = temp / "data";
    fs::create_directories(directory);
    write_file(directory / "dashboard.json", R"({"items": ["before"]})");
    const DataDirectory data = [directory] { return Result<fs::path>::ok(directory); };
    std::int64_t now = kNow;
    // Gives the items of the kept versions, newest first, read from the files themselves and not
    // from what the program remembers.
    const auto versions_held = [&] {
        std::vector<json> held;
        for (const auto& version : stored_versions(directory / versions_directory_name)) {
            held.push_back(json::parse(read_file(directory / versions_directory_name / version.name))["items"]);
        }
        return held;
    };
    // Moves the clock, saves one state and checks that the file holds it at once, whether or not a
    // version was kept. The pace is a parameter because the restart below replaces it.
    const auto save_at = [&](VersionPace& pace, std::int64_t seconds, const char* state) {
        now = kNow + seconds * 1000;
        SaveOptions options;
        options.pace = &pace;
        ASSERT_TRUE(save_dashboard(data, json::array({state}), std::nullopt, options));
        EXPECT_EQ(json::parse(read_file(directory / "dashboard.json"))["items"], json::array({state}));
    };

    auto pace = std::make_unique<VersionPace>([&] { return now; });
    // Saves at 0, 20, 40, 60 and 80 s. The first keeps the "before" it finds; the others follow
    // within the run and keep nothing.
    for (int step = 0; step < 5; ++step) save_at(*pace, step * 20, ("drag " + std::to_string(step)).c_str());
    EXPECT_EQ(versions_held(), (std::vector<json>{json::array({"before"})}));

    // 200 s is exactly two minutes after the last drag, so this save keeps "drag 4".
    save_at(*pace, 80 + 120, "after a pause");
    // Only 10 s later, so "after a pause" is replaced without becoming a version and is missing
    // from the lists below.
    save_at(*pace, 210, "in the run");
    EXPECT_EQ(versions_held(), (std::vector<json>{json::array({"drag 4"}), json::array({"before"})}));

    // The program stops 5 s later and starts again: its first save keeps the run's last state.
    pace = std::make_unique<VersionPace>([&] { return now; });
    // The new pace knows of no earlier save, so this one keeps "in the run" although that state is
    // only 5 s old. The save at 220 s is in a run again and keeps nothing.
    save_at(*pace, 215, "after the restart");
    save_at(*pace, 220, "and on");
    EXPECT_EQ(versions_held(),
              (std::vector<json>{json::array({"in the run"}), json::array({"drag 4"}), json::array({"before"})}));
}

}  // namespace
}  // namespace quenzar
