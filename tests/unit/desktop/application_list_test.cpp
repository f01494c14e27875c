#include "desktop/application_list.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "../store/test_support.hpp"
#include "desktop_fixture.hpp"
#include "icon_files.hpp"

namespace quenzar {
namespace {

using nlohmann::json;
using testing::desktop_tree;
using testing::iterate_until;
using testing::write_entry;
namespace fs = std::filesystem;

// Icons are "drawn" as their own names; names starting with "missing" are not found.
struct DrawnIcons {
    // Held by data_url while it appends. The tests read the log without it, but only once a reply
    // shows that the build is over.
    std::mutex mutex;
    std::vector<std::string> drawn;
    // Raised by the factory in make_list at each call, so with one worker it counts builds.
    int renderers = 0;
};

// The icon's name stands where the base64 data would be, so the expected JSON can be written by
// hand and shows which icon went to which entry.
class NamedIcons final : public IconRenderer {
public:
    explicit NamedIcons(DrawnIcons& log) : log_(log) {}
    std::optional<std::string> data_url(const std::string& icon) override {
        std::lock_guard lock(log_.mutex);
        // Logged before the name is judged, so an icon that is not found counts as asked for too:
        // missing-abaco is in the log.
        log_.drawn.push_back(icon);
        if (icon.starts_with("missing")) return std::nullopt;
        return "data:image/png;base64," + icon;
    }

private:
    DrawnIcons& log_;
};

// The task moves to the heap because it runs later, in an iteration of the default main context.
// GLib lets any thread add the source. The last callback is the source's destroy notify: it frees
// the task after its single run, or without a run if the source is removed first.
void post_to_default_context(std::function<void()> task) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Lists are locals of the test bodies, so they are destroyed before icons_, which their factories
// and renderers refer to.
class ApplicationListTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite, and the entries stay for the following tests.
    static void SetUpTestSuite() {
        const auto& tree = desktop_tree();
        const auto system = tree.system_apps;
        const auto user = tree.user_apps;
        write_entry(system, "org.example.Zeta.desktop", "Type=Application\nName=zeta\nExec=true\nIcon=zeta-icon\n");
        // The fixture sets LANGUAGE to "it", so Name[it] wins over Name and the entry sorts under
        // Calcolatrice.
        write_entry(system, "org.example.Localised.desktop",
                    "Type=Application\nName=Calculator\nName[it]=Calcolatrice\nExec=true\nIcon=accessories-calc\n");
        // The name starts with byte C3, which a plain byte comparison would put after "zeta"; the
        // list is expected to have it first.
        write_entry(system, "abaco.desktop", "Type=Application\nName=Àbaco\nExec=true\nIcon=missing-abaco\n");
        // The executable is the first word of Exec without its folder: "/usr/bin/env BETA=1 true
        // %U" gives "env".
        write_entry(system, "beta.desktop", "Type=Application\nName=Beta\nExec=/usr/bin/env BETA=1 true %U\n");
        // An entry in a subfolder gets an id with a dash for the slash: vendor/shared.desktop
        // becomes vendor-shared.desktop. It names the same icon as zeta.
        write_entry(system, "vendor/shared.desktop", "Type=Application\nName=Shared one\nExec=true\nIcon=zeta-icon\n");
        // NamedIcons does not open files, so pic.png need not exist.
        write_entry(system, "file-icon.desktop",
                    "Type=Application\nName=File icon\nExec=true\nIcon=" + (tree.files / "pic.png").string() + "\n");
        // Left out: not shown in menus, hidden, another desktop's, not this desktop's, not installed.
        write_entry(system, "nodisplay.desktop", "Type=Application\nName=NoDisplay\nExec=true\nNoDisplay=true\n");
        write_entry(system, "hidden.desktop", "Type=Application\nName=Hidden\nExec=true\nHidden=true\n");
        write_entry(system, "other.desktop", "Type=Application\nName=Other\nExec=true\nOnlyShowIn=Elsewhere;\n");
        write_entry(system, "not-here.desktop", "Type=Application\nName=Not here\nExec=true\nNotShowIn=QuenzarTest;\n");
        write_entry(system, "uninstalled.desktop",
                    "Type=Application\nName=Uninstalled\nExec=true\nTryExec=quenzar-not-installed\n");
        // Left out as well, since its type is not Application.
        write_entry(system, "link.desktop", "Type=Link\nName=A link\nURL=https://example.org/\n");
        // The user's copies come first: one renamed, one hidden.
        write_entry(system, "renamed.desktop", "Type=Application\nName=System name\nExec=true\n");
        // Both files have the same id, and only the one in the user's folder counts: "User name"
        // is listed, "System name" is not.
        write_entry(user, "renamed.desktop", "Type=Application\nName=User name\nExec=true\n");
        write_entry(system, "masked.desktop", "Type=Application\nName=Masked\nExec=true\n");
        // Hidden=true in the user's copy removes the id altogether; the system's copy does not
        // show through.
        write_entry(user, "masked.desktop", "Type=Application\nName=Masked\nExec=true\nHidden=true\n");
        // Only shown on this desktop.
        write_entry(system, "only-here.desktop",
                    "Type=Application\nName=Only here\nExec=true\nOnlyShowIn=Elsewhere;QuenzarTest;\n");
    }

    // The factory captures the fixture, so each renderer it makes writes to the same log.
    ApplicationList make_list(unsigned workers = 2) {
        return ApplicationList(
            [this]() -> std::unique_ptr<IconRenderer> {
                ++icons_.renderers;
                return std::make_unique<NamedIcons>(icons_);
            },
            post_to_default_context, workers);
    }

    // Requests the list and waits for its reply; `at_once` tells whether it came before request returned.
    static json request(ApplicationList& list, bool* at_once = nullptr, SharedText* text = nullptr) {
        std::optional<Result<SharedText>> reply;
        list.request([&](Result<SharedText> answer) { reply = std::move(answer); });
        // Read before the main loop turns, so true means that the callback ran inside list.request
        // itself.
        if (at_once != nullptr) *at_once = reply.has_value();
        EXPECT_TRUE(iterate_until([&] { return reply.has_value(); }));
        // Covers both a wait that ran out and a reply that holds an error. The test is marked as
        // failed and a null JSON value goes back, so the caller's comparison fails too instead of
        // reading an absent value.
        if (!reply || !*reply) {
            ADD_FAILURE() << (reply ? reply->error() : "no reply");
            return json();
        }
        if (text != nullptr) *text = reply->value();
        return json::parse(*reply->value());
    }

    DrawnIcons icons_;
};

// The expected value is an array, and JSON arrays compare in order, so this checks the sorting as
// well as the fields.
TEST_F(ApplicationListTest, ListsTheShownEntriesByNameWithTheirLocalisedNamesExecutablesAndIcons) {
    auto list = make_list();
    const std::string png = "data:image/png;base64,";
    const json expected = json::parse(R"([
        {"id": "abaco.desktop", "name": "Àbaco", "executable": "true", "icon": null},
        {"id": "beta.desktop", "name": "Beta", "executable": "env", "icon": null},
        {"id": "org.example.Localised.desktop", "name": "Calcolatrice", "executable": "true", "icon": ")" +
                                      png + R"(accessories-calc"},
        {"id": "file-icon.desktop", "name": "File icon", "executable": "true", "icon": ")" +
                                      png + (desktop_tree().files / "pic.png").string() + R"("},
        {"id": "only-here.desktop", "name": "Only here", "executable": "true", "icon": null},
        {"id": "vendor-shared.desktop", "name": "Shared one", "executable": "true", "icon": ")" +
                                      png + R"(zeta-icon"},
        {"id": "renamed.desktop", "name": "User name", "executable": "true", "icon": null},
        {"id": "org.example.Zeta.desktop", "name": "zeta", "executable": "true", "icon": ")" +
                                      png + R"(zeta-icon"}
    ])");
    EXPECT_EQ(request(list), expected);
    // An icon two entries share is drawn once.
    std::vector<std::string> distinct{"accessories-calc", "missing-abaco", (desktop_tree().files / "pic.png").string(),
                                      "zeta-icon"};
    // Two workers may draw in either order, so both sides are sorted before they are compared.
    // Entries without an Icon key add nothing to the log, which leaves four names for the five
    // entries that have one.
    std::sort(distinct.begin(), distinct.end());
    std::sort(icons_.drawn.begin(), icons_.drawn.end());
    EXPECT_EQ(icons_.drawn, distinct);
}

TEST_F(ApplicationListTest, RepeatedRequestsAreAnsweredAtOnceFromTheCache) {
    auto list = make_list();
    // Starts as true, so the check below passes only if request really set it to false.
    bool at_once = true;
    SharedText built;
    const json first = request(list, &at_once, &built);
    EXPECT_FALSE(at_once);
    const auto drawn = icons_.drawn.size();
    const int renderers = icons_.renderers;
    for (int i = 0; i < 3; ++i) {
        SharedText again;
        EXPECT_EQ(request(list, &at_once, &again), first);
        EXPECT_TRUE(at_once);
        // The very text built, not a copy of it.
        EXPECT_EQ(again, built);
    }
    EXPECT_EQ(icons_.drawn.size(), drawn);
    EXPECT_EQ(icons_.renderers, renderers);
}

// No main loop runs between the three requests, and the build's result is posted to that loop, so
// all three are waiting when it arrives.
TEST_F(ApplicationListTest, RequestsDuringABuildShareIt) {
    auto list = make_list(1);
    std::vector<Result<SharedText>> replies;
    for (int i = 0; i < 3; ++i) list.request([&](Result<SharedText> reply) { replies.push_back(std::move(reply)); });
    ASSERT_TRUE(iterate_until([&] { return replies.size() == 3; }));
    ASSERT_TRUE(replies[0] && replies[2]);
    EXPECT_EQ(replies[0].value(), replies[2].value());
    // With one worker a build makes one renderer; a build per request would give three here and
    // draw the four icons again.
    EXPECT_EQ(icons_.renderers, 1);
    EXPECT_EQ(icons_.drawn.size(), 4u);
}

TEST_F(ApplicationListTest, AChangeOfTheApplicationFoldersRebuildsTheList) {
    auto list = make_list();
    const auto names = [](const json& items) {
        std::vector<std::string> found;
        for (const auto& item : items) found.push_back(item["id"]);
        return found;
    };
    const auto before = names(request(list));
    const fs::path added = desktop_tree().user_apps / "added.desktop";
    write_entry(desktop_tree().user_apps, "added.desktop", "Type=Application\nName=Added\nExec=true\nIcon=new-icon\n");
    std::vector<std::string> after;
    // The change is noticed some time after the write, and until then the cached list is still the
    // answer. So the request is repeated until one more entry shows up, each one turning the main
    // loop while it waits.
    EXPECT_TRUE(iterate_until([&] {
        after = names(request(list));
        return after.size() == before.size() + 1;
    }));
    EXPECT_NE(std::find(after.begin(), after.end(), "added.desktop"), after.end());

    // Removed again, so that the folders are as the other tests expect them.
    fs::remove(added);
    EXPECT_TRUE(iterate_until([&] { return names(request(list)) == before; }));
}

// Nothing announces the new theme: the list has to call the function at the next request and
// compare. NamedIcons ignores the theme, so the text stays equal, and only the late reply and the
// second renderer reveal the rebuild.
TEST_F(ApplicationListTest, AnotherIconThemeRebuildsTheList) {
    auto list = make_list(1);
    std::string theme = "Adwaita";
    list.follow_icon_theme([&] { return theme; });
    const json first = request(list);
    bool at_once = false;
    EXPECT_EQ(request(list, &at_once), first);
    EXPECT_TRUE(at_once);
    EXPECT_EQ(icons_.renderers, 1);

    theme = "Papirus";
    EXPECT_EQ(request(list, &at_once), first);
    EXPECT_FALSE(at_once);
    EXPECT_EQ(icons_.renderers, 2);
}

// The main loop never runs here, so the error has to be delivered before request returns.
TEST_F(ApplicationListTest, WithoutARendererTheRequestFailsWithAMessage) {
    ApplicationList list([]() -> std::unique_ptr<IconRenderer> { return nullptr; }, post_to_default_context);
    std::optional<Result<SharedText>> reply;
    list.request([&](Result<SharedText> answer) { reply = std::move(answer); });
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->error(), "Cannot allocate memory (os error 12)");
}

// An installed entry may name any file as its icon: the list still comes, with no icon for
// what is not a small picture file.
TEST_F(ApplicationListTest, IconsThatAreNoPictureFilesLeaveTheirEntriesWithoutIcons) {
    ApplicationList list([] { return std::make_unique<testing::PictureFileIcons>(); }, post_to_default_context, 2);
    // Maps each id to its icon, so entries can be looked up whatever their place in the list.
    const auto ids = [](const json& items) {
        std::map<std::string, json> found;
        for (const auto& item : items) found[item["id"]] = item["icon"];
        return found;
    };
    const auto before = ids(request(list));
    const auto icons = testing::make_icon_files(desktop_tree().files / "installed-icons");
    // Each id goes with whether its icon should be drawn: one drawable file and five stuck ones,
    // six entries in all.
    std::vector<std::pair<std::string, bool>> added{{"icon-drawn.desktop", true}};
    write_entry(desktop_tree().user_apps, added.back().first,
                "Type=Application\nName=Drawn\nExec=true\nIcon=" + icons.drawable.string() + "\n");
    for (std::size_t i = 0; i < icons.stuck.size(); ++i) {
        added.emplace_back("icon-stuck-" + std::to_string(i) + ".desktop", false);
        write_entry(desktop_tree().user_apps, added.back().first,
                    "Type=Application\nName=Stuck " + std::to_string(i) +
                        "\nExec=true\nIcon=" + icons.stuck[i].string() + "\n");
    }
    // Each request waits at most its limit: a build stuck on a file fails here.
    std::map<std::string, json> after;
    // A rebuild may start while only some of the entries are noticed, so the wait is for all six,
    // not for the first change.
    EXPECT_TRUE(iterate_until([&] {
        after = ids(request(list));
        return after.size() == before.size() + added.size();
    }));
    for (const auto& [id, drawn] : added) {
        ASSERT_TRUE(after.count(id)) << id;
        EXPECT_EQ(after[id].is_string(), drawn) << id << ": " << after[id];
    }

    // Removed again, so that the folders are as the other tests expect them.
    for (const auto& entry : added) fs::remove(desktop_tree().user_apps / entry.first);
    EXPECT_TRUE(iterate_until([&] { return ids(request(list)) == before; }));
}

}  // namespace
}  // namespace quenzar
