/*
 * Checks the JSON that describe_path gives for a path: its kind, display name and icon, and
 * whether it is an installed application's entry. The suite fills a "dropped" folder once with
 * documents, entries, programs and a pipe, and the tests describe them through a fake renderer, a
 * real one or none. Programs in the folder would leave a mark if they ran, and cases that could
 * block on a pipe, a device or a huge file run under a deadline. Paths that cannot be examined
 * have to come back as an error with the system's text.
 */
#include "desktop/path_description.hpp"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "../common/deadline.hpp"
#include "../store/test_support.hpp"
#include "desktop/program_starter.hpp"
#include "desktop_fixture.hpp"
#include "icon_files.hpp"

namespace quenzar {
namespace {

using nlohmann::json;
using testing::desktop_tree;
using testing::write_entry;
using testing::write_file;
using testing::write_script;
namespace fs = std::filesystem;

// Icons are "drawn" as their own names; names starting with "missing" are not found.
class NamedIcons final : public IconRenderer {
public:
    std::optional<std::string> data_url(const std::string& icon) override {
        if (icon.starts_with("missing")) return std::nullopt;
        return "data:image/png;base64," + icon;
    }
};

class PathDescriptionTest : public ::testing::Test {
protected:
    // Runs once for the suite; mkfifo fails on a name that exists, so the pipe could not be made a
    // second time for each test.
    static void SetUpTestSuite() {
        const fs::path files = desktop_tree().files / "dropped";
        fs::create_directories(files / "My Folder");
        write_file(files / "report.final.pdf", "%PDF-1.7");
        write_file(files / ".bashrc", "alias ll='ls -l'\n");
        write_entry(files, "Loose Entry.desktop",
                    "Type=Application\nName=Loose\nName[it]=Sciolta\nExec=quenzar-rec --loose\nIcon=loose-icon\n");
        write_entry(files, "No Icon.desktop",
                    "Type=Application\nName=Senza icona\nExec=quenzar-rec\nIcon=missing-one\n");
        write_file(files / "Broken.desktop", "not a desktop entry\n");
        write_entry(files, "Link.desktop", "Type=Link\nName=Collegamento\nURL=https://example.org\n");
        // Programs must never run: each would leave a mark.
        write_script(files / "backup.sh", "touch '" + (files / "ran").string() + "'\n");
        // A real binary without an extension, next to the shell script, so both sorts of program
        // are covered.
        fs::copy_file("/bin/true", files / "Tool", fs::copy_options::overwrite_existing);
        // It starts like a script but is written without execute permission, so it has to count as
        // a document.
        write_file(files / "notes.txt", "#!/bin/sh\ntouch '" + (files / "ran").string() + "'\n");
        // Marked executable by the drive it is on, yet a document.
        write_file(files / "scan.pdf", "%PDF-1.4");
        fs::permissions(files / "scan.pdf", fs::perms::owner_exec, fs::perm_options::add);
        ASSERT_EQ(::mkfifo((files / "pipe").c_str(), 0600), 0);
    }

    static fs::path dropped(const std::string& name) { return desktop_tree().files / "dropped" / name; }

    // A refused path fails the test here and gives a null JSON value, so the caller can still
    // compare without reading an absent result.
    static json describe(const std::string& path) {
        NamedIcons icons;
        const auto described = describe_path(path, &icons);
        EXPECT_TRUE(described) << described.error();
        return described ? json::parse(described.value()) : json();
    }
};

TEST_F(PathDescriptionTest, EachKindOfPathGetsItsKindNameAndIcon) {
    // Documents lose only their last extension: "report.final.pdf" becomes "report.final". A
    // leading dot does not start one, so ".bashrc" stays whole, and programs keep theirs, as
    // "backup.sh" does. A trailing slash does not change a folder's name.
    const struct {
        std::string path;
        json expected;
    } cases[] = {
        {dropped("My Folder").string(), {{"kind", "folder"}, {"name", "My Folder"}, {"icon", nullptr}}},
        {dropped("My Folder").string() + "/", {{"kind", "folder"}, {"name", "My Folder"}, {"icon", nullptr}}},
        {dropped("report.final.pdf").string(), {{"kind", "file"}, {"name", "report.final"}, {"icon", nullptr}}},
        {dropped(".bashrc").string(), {{"kind", "file"}, {"name", ".bashrc"}, {"icon", nullptr}}},
        {dropped("Loose Entry.desktop").string(),
         {{"kind", "application"}, {"name", "Sciolta"}, {"icon", "data:image/png;base64,loose-icon"}}},
        {dropped("No Icon.desktop").string(), {{"kind", "application"}, {"name", "Senza icona"}, {"icon", nullptr}}},
        // Files GIO cannot launch as an entry (not one, or a link) are documents like any other.
        {dropped("Broken.desktop").string(), {{"kind", "file"}, {"name", "Broken"}, {"icon", nullptr}}},
        {dropped("Link.desktop").string(), {{"kind", "file"}, {"name", "Link"}, {"icon", nullptr}}},
        {dropped("backup.sh").string(), {{"kind", "application"}, {"name", "backup.sh"}, {"icon", nullptr}}},
        {dropped("Tool").string(), {{"kind", "application"}, {"name", "Tool"}, {"icon", nullptr}}},
        // A script without the permission to run it, and a document with it.
        {dropped("notes.txt").string(), {{"kind", "file"}, {"name", "notes"}, {"icon", nullptr}}},
        {dropped("scan.pdf").string(), {{"kind", "file"}, {"name", "scan"}, {"icon", nullptr}}},
        // A pipe is looked at, not read: the call returns at once.
        {dropped("pipe").string(), {{"kind", "file"}, {"name", "pipe"}, {"icon", nullptr}}},
        {"/", {{"kind", "folder"}, {"name", "/"}, {"icon", nullptr}}},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        // The whole object is compared, so an extra member such as "installed" would fail here,
        // even with the value false.
        EXPECT_EQ(describe(path), expected);
    }
    EXPECT_FALSE(fs::exists(dropped("ran"))) << "a described program was started";
}

// Only the file of an installed application is one; a copy elsewhere (a download), an entry that
// another of the same id hides, or a program are not, whatever they are named.
TEST_F(PathDescriptionTest, OnlyTheEntryFileOfAnInstalledApplicationIsInstalled) {
    const auto& tree = desktop_tree();
    // NoDisplay=true keeps these entries, which stay in the folders after the test, out of the
    // application list. It must not stop them from counting as installed.
    const std::string keys = "Type=Application\nName=Firefox Web Browser\nNoDisplay=true\nExec=quenzar-rec --ff\n";
    write_entry(tree.system_apps, "quenzar-browser.desktop", keys);
    // Its id is quenzar-vendor-browser.desktop, with the subfolder joined by a dash; the wait
    // below looks it up by that id.
    write_entry(tree.system_apps, "quenzar-vendor/browser.desktop", keys);
    write_entry(tree.system_apps, "quenzar-shadowed.desktop", keys);
    // Same id in both folders: the user's file hides the system's, so only the user's is expected
    // to be installed.
    write_entry(tree.user_apps, "quenzar-shadowed.desktop", keys);
    // It has the file name of an installed entry and the same content, but lies outside the
    // application folders, so neither may decide.
    write_entry(tree.files / "Scaricati", "quenzar-browser.desktop", keys);
    // A link elsewhere that leads to the installed file counts as that file.
    fs::create_symlink(tree.system_apps / "quenzar-browser.desktop", tree.files / "Scaricati" / "link.desktop");
    // GIO notices new entries through a file monitor when it has read the folders before.
    ASSERT_TRUE(testing::iterate_until([] {
        // Returns null until GIO knows the id. Turning the main loop between attempts lets the
        // folder monitor deliver its events.
        GDesktopAppInfo* entry = g_desktop_app_info_new("quenzar-vendor-browser.desktop");
        if (entry != nullptr) g_object_unref(entry);
        return entry != nullptr;
    }));
    const struct {
        fs::path path;
        bool installed;
    } cases[] = {
        {tree.system_apps / "quenzar-browser.desktop", true},
        {tree.system_apps / "quenzar-vendor" / "browser.desktop", true},
        {tree.user_apps / "quenzar-shadowed.desktop", true},
        {tree.system_apps / "quenzar-shadowed.desktop", false},
        {tree.files / "Scaricati" / "quenzar-browser.desktop", false},
        {tree.files / "Scaricati" / "link.desktop", true},
        {dropped("Loose Entry.desktop"), false},
        {dropped("backup.sh"), false},
    };
    for (const auto& [path, installed] : cases) {
        SCOPED_TRACE(path.string());
        const json described = describe(path.string());
        EXPECT_EQ(described["kind"], "application");
        // A missing member counts as false, so the check holds whether the description leaves it
        // out or writes false.
        EXPECT_EQ(described.value("installed", false), installed);
    }
}

// The renderer may be null: the localised name is still read from the entry, and only the icon is
// lost.
TEST_F(PathDescriptionTest, WithoutARendererEntriesHaveNoIcon) {
    const auto described = describe_path(dropped("Loose Entry.desktop").string(), nullptr);
    ASSERT_TRUE(described) << described.error();
    EXPECT_EQ(json::parse(described.value()), json({{"kind", "application"}, {"name", "Sciolta"}, {"icon", nullptr}}));
}

TEST_F(PathDescriptionTest, PathsThatCannotBeExaminedAreRefusedWithTheSystemText) {
    // The relative path is refused as invalid, not as missing, so its form is judged before the
    // file is looked up. The last case passes its length of 8, because without it the string would
    // end at the NUL and become "/tmp/a".
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {dropped("missing.txt").string(), "No such file or directory (os error 2)"},
        {"relative/file.txt", "Invalid argument (os error 22)"},
        {"", "Invalid argument (os error 22)"},
        {std::string("/tmp/a\0b", 8), "Invalid argument (os error 22)"},
    };
    for (const auto& [path, error] : cases) {
        SCOPED_TRACE(path);
        const auto described = describe_path(path, nullptr);
        ASSERT_FALSE(described);
        EXPECT_EQ(described.error(), error);
    }
}

// An entry may name any file as its icon: one that is not a small picture file gives no icon,
// at once, and the entry is still described.
TEST_F(PathDescriptionTest, AnIconThatIsNoPictureFileLeavesTheEntryWithoutAnIconAtOnce) {
    const fs::path folder = desktop_tree().files / "dropped-icons";
    const auto icons = testing::make_icon_files(folder);
    // The drawable file comes first and the five stuck ones follow, each with whether an icon is
    // expected.
    std::vector<std::pair<fs::path, bool>> entries{{icons.drawable, true}};
    for (const auto& stuck : icons.stuck) entries.emplace_back(stuck, false);
    int number = 0;
    for (const auto& [icon, drawn] : entries) {
        SCOPED_TRACE(icon.string());
        // Each icon gets an entry of its own, from "Entry 1" to "Entry 6", so the reply's name
        // shows that the right file was read.
        const std::string name = "Entry " + std::to_string(++number);
        write_entry(folder, name + ".desktop",
                    "Type=Application\nName=" + name + "\nExec=quenzar-rec\nIcon=" + icon.string() + "\n");
        const std::string path = (folder / (name + ".desktop")).string();
        // The outer result tells whether the call answered in time, the inner one whether the path
        // was described; they are checked in that order because the second exists only if the
        // first does. The path is copied and the renderer is made inside, so the call does not
        // lean on this loop's variables.
        const auto described = testing::finish_within<Result<std::string>>([path] {
            testing::PictureFileIcons pictures;
            return describe_path(path, &pictures);
        });
        ASSERT_TRUE(described) << "no answer";
        ASSERT_TRUE(*described) << described->error();
        const json reply = json::parse(described->value());
        EXPECT_EQ(reply["kind"], "application");
        EXPECT_EQ(reply["name"], name);
        if (drawn) {
            EXPECT_TRUE(reply["icon"].is_string() &&
                        reply["icon"].get<std::string>().starts_with("data:image/png;base64,"));
        } else {
            EXPECT_TRUE(reply["icon"].is_null());
        }
    }
}

// An entry file is read only when it is a regular file of a sensible size; a larger one is a
// document like any other.
TEST_F(PathDescriptionTest, AnEntryFileOverTheLimitIsNotReadAsAnEntry) {
    const fs::path folder = desktop_tree().files / "dropped-large";
    fs::create_directories(folder);
    const fs::path large = folder / "Large.desktop";
    // The comment alone is as long as the limit, so the other lines push the file over it. It is
    // otherwise a valid entry that would be an application if it were read.
    write_entry(
        folder, "Large.desktop",
        "Type=Application\nName=Large\nExec=quenzar-rec\nComment=" + std::string(desktop_entry_limit, 'x') + "\n");
    const fs::path huge = folder / "Huge.desktop";
    write_entry(folder, "Huge.desktop", "Type=Application\nName=Huge\nExec=quenzar-rec\n");
    // Grows the file to 2 GiB without filling the disk. The shift is done in off_t because 2 << 30
    // does not fit in a 32-bit int.
    ASSERT_EQ(::truncate(huge.c_str(), off_t{2} << 30), 0);
    const fs::path pipe = folder / "Pipe.desktop";
    // Opening a pipe for reading waits for a writer, so a description that opened it would miss
    // the deadline.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const auto& [path, name] : {std::pair{large, "Large"}, std::pair{huge, "Huge"}, std::pair{pipe, "Pipe"}}) {
        const std::string text = path.string();
        const auto described =
            testing::finish_within<Result<std::string>>([text] { return describe_path(text, nullptr); });
        ASSERT_TRUE(described) << path << " did not answer";
        ASSERT_TRUE(*described) << described->error();
        // All three fall back to documents: the kind is "file" and the name loses ".desktop" like
        // any other extension.
        EXPECT_EQ(json::parse(described->value()), json({{"kind", "file"}, {"name", name}, {"icon", nullptr}})) << path;
    }
}

}  // namespace
}  // namespace quenzar
