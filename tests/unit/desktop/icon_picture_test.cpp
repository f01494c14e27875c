/*
 * Feeds IconPictures real files and checks the data URL it returns, decoding the picture to
 * compare its size. Each drawing goes through a deadline, so a file that blocks the reader fails
 * the test instead of hanging it. One test covers scaling and the picture passed through
 * unchanged, the other the files that have to be refused.
 */
#include "desktop/icon_picture.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <utility>

#include "../common/deadline.hpp"
#include "../store/test_support.hpp"
#include "icon_files.hpp"
#include "store/base64.hpp"

namespace quenzar {
namespace {

using testing::finish_within;
using testing::make_icon_files;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using testing::write_png;
using testing::write_sparse;
namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "data:image/png;base64,";

// Both a refusal and a missed deadline return nullopt; the added failure tells them apart, so a
// hang cannot pass for an expected refusal. The path is captured by copy and the reader made
// inside, so the call uses nothing of this frame.
std::optional<std::string> draw_within_deadline(const fs::path& file) {
    const auto drawn = finish_within<std::optional<std::string>>([file] {
        IconPictures pictures;
        return pictures.data_url_of_file(file.string());
    });
    if (!drawn) ADD_FAILURE() << file << " did not answer";
    return drawn ? *drawn : std::nullopt;
}

// The size of the PNG picture a data URL holds; (0, 0) when it holds none.
std::pair<int, int> picture_size(const std::string& url) {
    if (!url.starts_with(kPrefix)) return {0, 0};
    gsize length = 0;
    guchar* png = g_base64_decode(url.c_str() + kPrefix.size(), &length);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    const bool read = gdk_pixbuf_loader_write(loader, png, length, nullptr) == TRUE;
    // The loader is closed even after a failed write, as GdkPixbuf requires before the last
    // reference goes.
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr) == TRUE;
    GdkPixbuf* pixbuf = read && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The loader owns the pixbuf, so its size is read before the unref.
    const std::pair<int, int> size =
        pixbuf != nullptr ? std::pair{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)} : std::pair{0, 0};
    g_object_unref(loader);
    g_free(png);
    return size;
}

class IconPictureTest : public ::testing::Test {
protected:
    TempDir temp_;
};

TEST_F(IconPictureTest, PicturesAreDrawnToFitTheIconSizeAndOneOfThatSizeIsKeptAsItIs) {
    write_png(temp_ / "small.png", 32, 32);
    write_png(temp_ / "wide.png", 100, 50);
    write_file(
        temp_ / "tall.svg",
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="20"><rect width="10" height="20"/></svg>)");
    // The name says PNG, the bytes say SVG: the bytes win.
    write_file(
        temp_ / "misnamed.png",
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20"><rect width="20" height="20"/></svg>)");
    // The longer side becomes 64 and the other keeps the proportion: 100 × 50 is scaled by 0.64 to
    // 64 × 32, 10 × 20 by 3.2 to 32 × 64. Smaller pictures are enlarged.
    const std::pair<fs::path, std::pair<int, int>> cases[] = {
        {temp_ / "small.png", {64, 64}},
        {temp_ / "wide.png", {64, 32}},
        {temp_ / "tall.svg", {32, 64}},
        {temp_ / "misnamed.png", {64, 64}},
    };
    for (const auto& [file, size] : cases) {
        const auto url = draw_within_deadline(file);
        ASSERT_TRUE(url) << file;
        EXPECT_EQ(picture_size(*url), size) << file;
    }

    write_png(temp_ / "exact.png", 64, 64);
    const auto as_is = draw_within_deadline(temp_ / "exact.png");
    ASSERT_TRUE(as_is);
    // Comparing with the file's own bytes shows that the picture was not decoded and saved again,
    // which a check of its size would miss.
    EXPECT_EQ(*as_is, std::string(kPrefix) + base64::encode(read_file(temp_ / "exact.png")));
}

TEST_F(IconPictureTest, OnlyRegularFilesWithinTheLimitAreEverRead) {
    const auto files = make_icon_files(temp_ / "icons");
    write_file(temp_ / "not a picture.png", "hello");
    // A single byte over the limit, to pin the boundary; the file is sparse and takes no disk.
    write_sparse(temp_ / "one over.svg", static_cast<off_t>(icon_file_limit + 1));
    fs::create_directories(temp_ / "folder.png");
    std::vector<fs::path> refused = files.stuck;
    for (const auto& more :
         {temp_ / "not a picture.png", temp_ / "one over.svg", temp_ / "folder.png", temp_ / "missing.png"}) {
        refused.push_back(more);
    }
    for (const auto& file : refused) EXPECT_EQ(draw_within_deadline(file), std::nullopt) << file;
    // And the same reader still draws a good one.
    EXPECT_NE(draw_within_deadline(files.drawable), std::nullopt);
}

}  // namespace
}  // namespace quenzar
