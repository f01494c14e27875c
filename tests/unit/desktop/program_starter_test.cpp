#include "desktop/program_starter.hpp"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "../store/test_support.hpp"
#include "desktop_fixture.hpp"

namespace quenzar {
namespace {

using testing::desktop_tree;
using testing::eventually;
using testing::forget_calls;
using testing::recorded_calls;
using testing::write_entry;
using testing::write_file;
using testing::write_script;
namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// Entries, programs and files every case below can name.
class ProgramStarterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto& tree = desktop_tree();
        const std::string recorder = (tree.bin / "quenzar-rec").string();
        // Kept out of menus (NoDisplay), which does not keep them from starting, so that the
        // application list's tests see none of them.
        write_entry(tree.system_apps, "org.example.Recorder.desktop",
                    "Type=Application\nName=Recorder\nNoDisplay=true\nExec=" + recorder + " --from-entry %U\n");
        write_entry(tree.system_apps, "vendor/tool.desktop",
                    "Type=Application\nName=Tool\nNoDisplay=true\nExec=quenzar-rec --vendor-tool\n");
        write_entry(tree.system_apps, "quenzar-rec.desktop",
                    "Type=Application\nName=Same name\nNoDisplay=true\nExec=quenzar-rec --entry-of-the-same-name\n");
        write_entry(tree.system_apps, "quenzar-hidden.desktop",
                    "Type=Application\nName=Hidden\nExec=quenzar-rec --hidden\nHidden=true\n");
        write_file(tree.files / "bad-interpreter", "#!/nonexistent/interpreter\n");
        ::chmod((tree.files / "bad-interpreter").c_str(), 0755);
        // GIO does not load an entry whose program is missing.
        write_entry(tree.system_apps, "quenzar-gone.desktop",
                    "Type=Application\nName=Gone\nNoDisplay=true\nExec=/nonexistent/quenzar-gone\n");
        write_entry(tree.files, "Loose Entry.desktop", "Type=Application\nName=Loose\nExec=quenzar-rec --loose\n");
        write_file(tree.files / "Broken.desktop", "not a desktop entry\n");
        fs::create_directories(tree.files / "A Folder");
        write_file(tree.files / "note.txt", "text");
        write_file(tree.files / "scan.pdf", "%PDF-1.4\n");
        // A document marked executable, as every file on a FAT or NTFS drive is.
        ::chmod((tree.files / "scan.pdf").c_str(), 0755);
        fs::create_directories(tree.files / "apps dir");
        write_script(tree.files / "apps dir" / "Rec Tool", "exec quenzar-rec from-rec-tool \"$@\"\n");
        // GIO notices new entries through a file monitor when it has read the folders before.
        ASSERT_TRUE(testing::iterate_until([] {
            GDesktopAppInfo* entry = g_desktop_app_info_new("org.example.Recorder.desktop");
            if (entry != nullptr) g_object_unref(entry);
            return entry != nullptr;
        }));
    }

    void SetUp() override { forget_calls(); }

    static Status launch(const std::string& target) {
        std::optional<Status> outcome;
        launch_application(target, {}, [&](Status status) { outcome = std::move(status); });
        EXPECT_TRUE(testing::iterate_until([&] { return outcome.has_value(); })) << "no answer for " << target;
        return outcome.value_or(Status::fail("no answer"));
    }
};

TEST_F(ProgramStarterTest, EachKindOfTargetStartsWhatItNames) {
    const auto& tree = desktop_tree();
    const std::string files = tree.files.string();
    const struct {
        std::string target;
        Words started;  // the recorded program name, then its arguments
    } cases[] = {
        // Desktop entries, by id with and without the suffix, from a subfolder, and by path.
        {"org.example.Recorder.desktop", {"quenzar-rec", "--from-entry"}},
        {"org.example.Recorder", {"quenzar-rec", "--from-entry"}},
        {"vendor-tool.desktop", {"quenzar-rec", "--vendor-tool"}},
        {files + "/Loose Entry.desktop", {"quenzar-rec", "--loose"}},
        // An entry comes before a program of the same name; arguments make it a command line.
        {"quenzar-rec", {"quenzar-rec", "--entry-of-the-same-name"}},
        {"quenzar-rec --full", {"quenzar-rec", "--full"}},
        // Programs on PATH and by absolute path, arguments split as a shell splits them.
        {"quenzar-rec --full \"two words\" it\\'s 'single \"quoted\"' back\\ slash",
         {"quenzar-rec", "--full", "two words", "it's", "single \"quoted\"", "back slash"}},
        {"  quenzar-rec\t-x  ", {"quenzar-rec", "-x"}},
        {files + "/apps dir/Rec Tool", {"quenzar-rec", "from-rec-tool"}},
        {"'" + files + "/apps dir/Rec Tool' -a \"b c\"", {"quenzar-rec", "from-rec-tool", "-a", "b c"}},
        {files + "/apps\\ dir/Rec\\ Tool --x", {"quenzar-rec", "from-rec-tool", "--x"}},
        // No shell: variables, globs, substitutions, pipes, lists and redirections stay words.
        {"quenzar-rec $HOME ~ *.txt $(id) `id` ; rm -rf x | cat > out && echo 2>&1",
         {"quenzar-rec", "$HOME", "~", "*.txt", "$(id)", "`id`", ";", "rm", "-rf", "x", "|", "cat", ">", "out", "&&",
          "echo", "2>&1"}},
        // Everything else goes to the opener, whole.
        {files + "/A Folder", {"xdg-open", files + "/A Folder"}},
        {files + "/note.txt", {"xdg-open", files + "/note.txt"}},
        {files + "/scan.pdf", {"xdg-open", files + "/scan.pdf"}},
        {files + "/Broken.desktop", {"xdg-open", files + "/Broken.desktop"}},
        {"https://example.org/a b?q=$(id)", {"xdg-open", "https://example.org/a b?q=$(id)"}},
        {"mailto:someone@example.org", {"xdg-open", "mailto:someone@example.org"}},
    };
    for (const auto& [target, started] : cases) {
        SCOPED_TRACE(target);
        forget_calls();
        const Status status = launch(target);
        ASSERT_TRUE(status) << status.error();
        ASSERT_TRUE(eventually([] { return recorded_calls().size() == 1; })) << recorded_calls().size() << " calls";
        EXPECT_EQ(recorded_calls()[0], started);
    }
}

TEST_F(ProgramStarterTest, TargetsNamingNoProgramAreRefusedAtOnce) {
    const std::string files = desktop_tree().files.string();
    for (const std::string& target : {
             std::string("quenzar-no-such-program"),
             std::string("quenzar-no-such-program --with arguments"),
             std::string("/nonexistent/folder/tool"),
             std::string("/nonexistent/folder/tool --full"),
             files + "/note.txt --with-an-argument",
             std::string("quenzar-hidden"),
             std::string("quenzar-gone"),
             std::string("bin/quenzar-rec"),
             std::string("quenzar-rec \"unclosed"),
             std::string(""),
             std::string("   "),
         }) {
        SCOPED_TRACE(target);
        std::optional<Status> outcome;
        launch_application(target, {}, [&](Status status) { outcome = std::move(status); });
        ASSERT_TRUE(outcome.has_value()) << "answered later";
        EXPECT_EQ(outcome->error(), "Programma non trovato: " + target);
    }
    EXPECT_TRUE(recorded_calls().empty());
}

TEST_F(ProgramStarterTest, FailuresToStartGiveTheSystemErrorText) {
    const auto& tree = desktop_tree();
    // A program this user may not run is not found on PATH, but its path names it.
    write_script(tree.files / "locked", "exit 0\n");
    ::chmod((tree.files / "locked").c_str(), 0644);
    EXPECT_EQ(launch((tree.files / "bad-interpreter").string() + " -x").error(),
              "No such file or directory (os error 2)");
    // Not executable: a document, for the opener; with arguments, no program at all.
    EXPECT_EQ(launch((tree.files / "locked").string() + " -x").error(),
              "Programma non trovato: " + (tree.files / "locked").string() + " -x");
    EXPECT_EQ(launch(std::string("quenzar-rec\0x", 13)).error(), "Invalid argument (os error 22)");

    const testing::ScopedEnv no_opener("PATH", (tree.root / "nowhere").string());
    EXPECT_EQ(launch((tree.files / "note.txt").string()).error(), "No such file or directory (os error 2)");
    EXPECT_TRUE(recorded_calls().empty());
}

TEST_F(ProgramStarterTest, TheLaunchContextIsAskedForDesktopEntriesOnly) {
    int asked = 0;
    const LaunchContextSource source = [&]() -> GAppLaunchContext* {
        ++asked;
        return nullptr;
    };
    std::optional<Status> outcome;
    launch_application("quenzar-rec --x", source, [&](Status status) { outcome = std::move(status); });
    EXPECT_EQ(asked, 0);
    outcome.reset();
    launch_application("org.example.Recorder", source, [&](Status status) { outcome = std::move(status); });
    ASSERT_TRUE(testing::iterate_until([&] { return outcome.has_value(); }));
    EXPECT_TRUE(*outcome);
    EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace quenzar
