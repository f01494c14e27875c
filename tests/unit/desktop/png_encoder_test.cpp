/*
 * Pictures built in memory go through PngEncoder, and GdkPixbuf, an independent decoder, turns the
 * result back into pixels for comparison row by row. A generated pattern covers both channel
 * counts, padded rows and extreme shapes. A separate flat picture bounds the compressed size, and
 * the last test passes layouts that must throw instead of yielding a file.
 */
#include "desktop/png_encoder.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace quenzar {
namespace {

// Rows start stride bytes apart and hold width * channels bytes of picture; what remains of the
// stride is padding. The buffer is stride * height bytes long.
struct Picture {
    int width;
    int height;
    int channels;
    int stride;
    std::vector<unsigned char> pixels;
};

// Every byte differs from its left neighbour in ways that wrap around (200 - 250), with fully
// transparent pixels that still carry colour, so a wrong filter or a lost byte shows.
Picture pattern(int width, int height, int channels, int padding) {
    Picture picture{width, height, channels, width * channels + padding, {}};
    // This also fills the padding with 0xEE, so an encoder that ignored the stride would put those
    // bytes into the picture. With width 64, 3 channels and padding 5, a row is 192 picture bytes
    // in a stride of 197.
    picture.pixels.assign(static_cast<std::size_t>(picture.stride) * static_cast<std::size_t>(height), 0xEE);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* pixel = picture.pixels.data() + y * picture.stride + x * channels;
            pixel[0] = static_cast<unsigned char>(x * 37 + y * 11);
            pixel[1] = static_cast<unsigned char>((x ^ y) * 29 + 200);
            pixel[2] = static_cast<unsigned char>(255 - x * 5);
            if (channels == 4) pixel[3] = static_cast<unsigned char>((x + y) % 5 == 0 ? 0 : x * 17 + y);
        }
    }
    return picture;
}

// Returns null if the loader rejects the data; otherwise the caller owns one reference and must
// release it.
GdkPixbuf* decode(const std::string& png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    const bool written =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
    // Closing comes even after a failed write, since a loader must be closed before its last
    // reference goes. It also reports a file that ends too early.
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The loader owns the pixbuf it hands out, so without this reference the next line would free
    // it.
    if (pixbuf != nullptr) g_object_ref(pixbuf);
    g_object_unref(loader);
    return pixbuf;
}

TEST(PngEncoder, DecodesToTheSamePixels) {
    struct Case {
        const char* what;
        Picture picture;
    } cases[] = {
        {"an icon: 64 px RGBA, rows packed", pattern(64, 64, 4, 0)},
        {"RGB, rows with padding", pattern(64, 64, 3, 5)},
        {"one pixel", pattern(1, 1, 4, 0)},
        {"one wide row", pattern(300, 1, 4, 3)},
        {"one tall column", pattern(1, 200, 3, 0)},
    };
    // One encoder serves every case, so anything left over from a larger picture would show in the
    // smaller ones after it.
    PngEncoder encoder;
    for (const auto& [what, picture] : cases) {
        SCOPED_TRACE(what);
        const std::string png =
            encoder.encode(picture.pixels.data(), picture.width, picture.height, picture.stride, picture.channels);
        ASSERT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
        GdkPixbuf* pixbuf = decode(png);
        ASSERT_NE(pixbuf, nullptr);
        EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), picture.width);
        EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), picture.height);
        EXPECT_EQ(gdk_pixbuf_get_n_channels(pixbuf), picture.channels);
        const guchar* decoded = gdk_pixbuf_read_pixels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        // Only picture bytes are compared, as the decoder chooses its own stride and padding.
        const auto row = static_cast<std::size_t>(picture.width * picture.channels);
        for (int y = 0; y < picture.height; ++y) {
            ASSERT_EQ(std::memcmp(decoded + y * stride, picture.pixels.data() + y * picture.stride, row), 0)
                << "row " << y;
        }
        g_object_unref(pixbuf);
    }
}

TEST(PngEncoder, AnIconIsSmallerThanItsPixels) {
    // A flat icon with a border compresses to a fraction of its 16 KiB of pixels.
    Picture flat{64, 64, 4, 256, std::vector<unsigned char>(64 * 256)};
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool border = x < 4 || y < 4 || x >= 60 || y >= 60;
            unsigned char* pixel = flat.pixels.data() + y * 256 + x * 4;
            pixel[0] = border ? 0 : 42;
            pixel[1] = border ? 0 : 122;
            pixel[2] = border ? 0 : 176;
            pixel[3] = border ? 0 : 255;
        }
    }
    PngEncoder encoder;
    // 400 bytes is about a fortieth of the 16384 bytes passed in.
    EXPECT_LT(encoder.encode(flat.pixels.data(), 64, 64, 256, 4).size(), 400u);
}

TEST(PngEncoder, RefusesLayoutsItCannotWrite) {
    const std::vector<unsigned char> pixels(64 * 64 * 4);
    PngEncoder encoder;
    // The stride is right for two channels, so the channel count alone is refused.
    EXPECT_THROW(encoder.encode(pixels.data(), 64, 64, 64 * 2, 2), std::invalid_argument);      // grey and alpha
    EXPECT_THROW(encoder.encode(pixels.data(), 64, 64, 64 * 4 - 1, 4), std::invalid_argument);  // rows overlap
    // A stride of 0 fits a width of 0, which leaves the empty width as the reason.
    EXPECT_THROW(encoder.encode(pixels.data(), 0, 64, 0, 4), std::invalid_argument);
}

}  // namespace
}  // namespace quenzar
