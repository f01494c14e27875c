// Documents' and folders' type icons: from the path's status and name only, one picture per type.

#include "desktop/file_type_icon.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/system_error.hpp"
#include "desktop_fixture.hpp"

namespace quenzar {
namespace {

namespace fs = std::filesystem;
using testing::desktop_tree;

// Answers with the icon text it was asked to draw; counts the pictures drawn.
class RecordingRenderer final : public IconRenderer {
public:
    explicit RecordingRenderer(std::vector<std::string>& drawn) : drawn_(drawn) {}
    std::optional<std::string> data_url(const std::string& icon) override {
        drawn_.push_back(icon);
        return "data:image/png;base64," + icon;
    }

private:
    std::vector<std::string>& drawn_;
};

class FileTypeIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process's XDG data folder is the fixture's: it gets the system's MIME database,
        // which names the types (GLib reads it at the first guess).
        const fs::path mime = fs::path(desktop_tree().system_apps).parent_path() / "mime";
        if (!fs::exists(mime)) fs::create_directory_symlink("/usr/share/mime", mime);
        folder_ = fs::temp_directory_path() / ("quenzar-file-icons-" + std::to_string(::getpid()));
        fs::create_directories(folder_ / "Progetti");
        std::ofstream(folder_ / "note.txt") << "ciao";
        // A PDF by name only: its bytes say otherwise, and must not be looked at.
        std::ofstream(folder_ / "fattura.pdf") << "just text";
        std::ofstream(folder_ / "altre note.txt") << "ciao";
        ASSERT_EQ(::mkfifo((folder_ / "pipe").c_str(), 0600), 0);
    }
    void TearDown() override { fs::remove_all(folder_); }

    FileTypeIcons icons() {
        return FileTypeIcons([this] { return std::make_unique<RecordingRenderer>(drawn_); });
    }

    fs::path folder_;
    std::vector<std::string> drawn_;
};

TEST_F(FileTypeIconTest, EachKindOfPath) {
    const struct {
        std::string path;
        std::string icon_name;  // a name the drawn icon text holds, or
        std::string error;      // the refusal
    } cases[] = {
        {(folder_ / "Progetti").string(), "folder", ""},
        {(folder_ / "note.txt").string(), "text-plain", ""},
        {(folder_ / "fattura.pdf").string(), "application-pdf", ""},
        {(folder_ / "manca.txt").string(), "", system_error_text(ENOENT)},
        // A FIFO is refused after a stat: opening it would wait for a writer.
        {(folder_ / "pipe").string(), "", not_file_or_folder_text},
        {"/dev/null", "", not_file_or_folder_text},
        {"note.txt", "", system_error_text(EINVAL)},
    };
    FileTypeIcons types = icons();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.path);
        const auto icon = types.icon_for(test.path);
        if (test.error.empty()) {
            ASSERT_TRUE(icon) << icon.error();
            EXPECT_NE(icon.value().find(test.icon_name), std::string::npos) << icon.value();
            EXPECT_EQ(icon.value().rfind("data:image/png;base64,", 0), 0u);
        } else {
            ASSERT_FALSE(icon);
            EXPECT_EQ(icon.error(), test.error);
        }
    }
}

TEST_F(FileTypeIconTest, OnePicturePerType) {
    FileTypeIcons types = icons();
    const auto first = types.icon_for((folder_ / "note.txt").string());
    const auto second = types.icon_for((folder_ / "altre note.txt").string());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first.value(), second.value());
    EXPECT_EQ(drawn_.size(), 1u);
    ASSERT_TRUE(types.icon_for((folder_ / "Progetti").string()));
    EXPECT_EQ(drawn_.size(), 2u);
}

TEST_F(FileTypeIconTest, NoPictureIsRefused) {
    FileTypeIcons types([] { return std::unique_ptr<IconRenderer>(); });
    const auto icon = types.icon_for((folder_ / "note.txt").string());
    ASSERT_FALSE(icon);
    EXPECT_EQ(icon.error(), no_file_type_icon_text);
}

}  // namespace
}  // namespace quenzar
