/*
 * Checks how the path of an image becomes a data URL: the name alone picks the media type, the
 * file is read up to a size limit, and its bytes follow as base64. Refusals are compared by their
 * exact text, and an unsupported name has to be refused before the file is touched. The appending
 * form must also leave the caller's string as it was when it fails. The encoder is tested by
 * itself too, against fixed vectors and a simple decoder. Tests that need files make them in a
 * TempDir of their own.
 */
#include "store/local_image.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/base64.hpp"
#include "test_support.hpp"

namespace quenzar {
namespace {

using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// A file of `size` bytes without writing them: its content reads as zeros.
void make_sized_file(const fs::path& path, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // Extending with ftruncate leaves a hole, so a file of tens of megabytes costs neither time
    // nor disk space.
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

TEST(ImageMediaType, ComesFromTheExtensionOfTheLastComponentOnly) {
    // A leading dot starts a name, not an extension: ".png" has no type, while "..png" has the
    // stem "." and counts as PNG. A trailing "/" or "/." is dropped before the last component is
    // taken, but ".." is a component itself, so "folder.png/.." has no type. The last four rows
    // put bytes outside ASCII into the extension, and case folding must not turn them into a
    // match.
    const std::pair<std::string, std::optional<std::string_view>> cases[] = {
        {"photo.png", "image/png"},
        {"photo.JPG", "image/jpeg"},
        {"photo.Jpeg", "image/jpeg"},
        {"/a/b/pic.webp", "image/webp"},
        {"icon.SVG", "image/svg+xml"},
        {"archive.tar.png", "image/png"},
        {"..png", "image/png"},
        {"dir.png/", "image/png"},
        {"dir.png/.", "image/png"},
        {"./x.jpg", "image/jpeg"},
        {"picture.gif", std::nullopt},
        {"picture", std::nullopt},
        {".png", std::nullopt},
        {"/home/u/.png", std::nullopt},
        {"photo.", std::nullopt},
        {"photo.png.bak", std::nullopt},
        {"photo.pngx", std::nullopt},
        {"folder.png/..", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"a.png/b", std::nullopt},
        {"photo.p\xC3\xA9ng", std::nullopt},
        {"photo.\xFFpng", std::nullopt},
        {"photo.PNG\xFF", std::nullopt},
        {"photo.\xC4\xB0MG", std::nullopt},
    };
    for (const auto& [path, type] : cases) {
        EXPECT_EQ(image_media_type(path), type) << path;
    }
}

TEST(ReadLocalImage, RefusesUnsupportedNamesWithoutTouchingTheFile) {
    TempDir temp;
    for (const std::string name : {"picture.gif", "picture", ".png"}) {
        // Not even created: any access would fail with a system error instead.
        EXPECT_EQ(read_local_image((temp / name).string()).error(), "Formato immagine non supportato") << name;
    }
}

TEST(ReadLocalImage, NameDecidesTheTypeAndBytesBecomePaddedBase64) {
    TempDir temp;
    // A PNG signature saved under a .jpg name: the URL must say image/jpeg, which shows that the
    // content is not looked at.
    const std::string png_bytes("\x89PNG\r\n\x1a\n", 8);
    write_file(temp / "image.jpg", png_bytes);
    write_file(temp / "empty.png", "");
    write_file(temp / "three.WEBP", "abc");
    write_file(temp / "four.svg", "abcd");
    write_file(temp / "five.Png", "abcde");
    // The lengths cover the three paddings: 3 bytes give 4 characters and no "=", 4 bytes give 8
    // ending in "==", 5 bytes give 8 ending in "=". An empty file is no error and gives the bare
    // prefix.
    const std::pair<std::string, std::string> cases[] = {
        {"image.jpg", "data:image/jpeg;base64,iVBORw0KGgo="}, {"empty.png", "data:image/png;base64,"},
        {"three.WEBP", "data:image/webp;base64,YWJj"},        {"four.svg", "data:image/svg+xml;base64,YWJjZA=="},
        {"five.Png", "data:image/png;base64,YWJjZGU="},
    };
    for (const auto& [name, url] : cases) {
        auto read = read_local_image((temp / name).string());
        ASSERT_TRUE(read) << name << ": " << read.error();
        EXPECT_EQ(read.value(), url);
    }
}

TEST(ReadLocalImage, AcceptsExactlyTheLimitAndRefusesOneByteMore) {
    TempDir temp;
    make_sized_file(temp / "limit.png", static_cast<off_t>(image_size_limit));
    make_sized_file(temp / "over.png", static_cast<off_t>(image_size_limit) + 1);
    auto at_limit = read_local_image((temp / "limit.png").string());
    ASSERT_TRUE(at_limit) << at_limit.error();
    // The limit of 31,457,280 bytes divides by 3, so the base64 is exactly 4/3 of it, 41,943,040
    // characters without padding. The prefix is 22 characters long, hence the offset below, and
    // zero bytes encode as "A" to the very end.
    EXPECT_EQ(at_limit.value().size(), std::string("data:image/png;base64,").size() + 41'943'040u);
    EXPECT_EQ(at_limit.value().substr(22, 8), "AAAAAAAA");
    EXPECT_EQ(at_limit.value().back(), 'A');
    EXPECT_EQ(read_local_image((temp / "over.png").string()).error(), "L'immagine supera il limite di 30 MB");
}

TEST(ReadLocalImage, NeverReadsPastTheLimitWhateverTheSizeSaid) {
    // Kernel files report a size of 0 and then deliver their content, as a file that grows after
    // its size was checked does.
    TempDir temp;
    // The link supplies the .png name that the type check wants, while the reads reach the kernel
    // file behind it.
    fs::create_symlink("/proc/self/maps", temp / "grows.png");
    std::string out;
    // The third argument replaces the usual limit, here with 64 bytes, which the memory map of a
    // running process exceeds. The message is fixed text and names 30 MB all the same.
    EXPECT_EQ(detail::append_local_image(out, (temp / "grows.png").string(), 64).error(),
              "L'immagine supera il limite di 30 MB");
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(detail::append_local_image(out, (temp / "grows.png").string(), 1 << 20));
    EXPECT_GT(out.size(), std::string("data:image/png;base64,").size());
}

TEST(ReadLocalImage, FileSystemFailuresGiveTheSystemErrorText) {
    TempDir temp;
    EXPECT_EQ(read_local_image((temp / "missing.png").string()).error(), "No such file or directory (os error 2)");
    write_file(temp / "file", "x");
    EXPECT_EQ(read_local_image((temp / "file" / "below.png").string()).error(), "Not a directory (os error 20)");
    // The length is given because a plain literal would end at the NUL and leave "a", refused for
    // its name. With all 7 bytes the name still ends in .png, and the NUL must give an error
    // instead of opening the file "a".
    EXPECT_EQ(read_local_image(std::string("a\0b.png", 7)).error(), "Invalid argument (os error 22)");
}

TEST(AppendLocalImage, AddsToWhatIsThereAndLeavesItAsItWasOnFailure) {
    TempDir temp;
    write_file(temp / "a.svg", "<svg/>");
    // The opening quote stands for a reply already begun, which the URL must follow and not
    // replace.
    std::string reply = "\"";
    ASSERT_TRUE(append_local_image(reply, (temp / "a.svg").string()));
    EXPECT_EQ(reply, "\"data:image/svg+xml;base64,PHN2Zy8+");
    // One name fails on its type and the other on opening the file, so both an early and a later
    // failure are covered.
    for (const std::string name : {"a.gif", "missing.png"}) {
        std::string kept = "\"";
        EXPECT_FALSE(append_local_image(kept, (temp / name).string()));
        EXPECT_EQ(kept, "\"");
    }
}

TEST(ReadLocalImage, RefusesWhatIsNotARegularFileWithoutBlocking) {
    TempDir temp;
    fs::create_directory(temp / "folder.png");
    // Opening a pipe for reading normally waits for a writer, and none ever comes here: a blocking
    // open would hang the test.
    ASSERT_EQ(::mkfifo((temp / "pipe.png").c_str(), 0600), 0);
    // The device reports no size and never ends, so it has to be refused by its kind and not by
    // its length.
    fs::create_symlink("/dev/zero", temp / "endless.jpg");
    fs::create_symlink(temp / "folder.png", temp / "link-to-folder.svg");
    // A directory gives the system's text for reading one; other special files keep the refusal.
    const std::pair<std::string, std::string> cases[] = {
        {"folder.png", "Is a directory (os error 21)"},
        {"folder.png/", "Is a directory (os error 21)"},
        {"link-to-folder.svg", "Is a directory (os error 21)"},
        {"pipe.png", "Il percorso scelto non è un file regolare"},
        {"endless.jpg", "Il percorso scelto non è un file regolare"},
    };
    for (const auto& [name, error] : cases) {
        EXPECT_EQ(read_local_image((temp / name).string()).error(), error) << name;
    }
    // A link to a regular image is followed.
    write_file(temp / "real.png", "abc");
    fs::create_symlink(temp / "real.png", temp / "alias.PNG");
    EXPECT_EQ(read_local_image((temp / "alias.PNG").string()).value(), "data:image/png;base64,YWJj");
}

TEST(Base64, EncodesTheStandardVectors) {
    // RFC 4648, section 10, and lengths around the eight-byte fast path.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"foobarb", "Zm9vYmFyYg=="},
        {"foobarba", "Zm9vYmFyYmE="},
        {"foobarbaz", "Zm9vYmFyYmF6"},
        {"foobarbazq", "Zm9vYmFyYmF6cQ=="},
        {std::string("\xFB\xFF\xBF\x00\x10\x83", 6), "+/+/ABCD"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(base64::encode(bytes), text);
        // The length computed ahead must match what encode produces, padding included: 10 bytes
        // make 4 groups, so 16 characters.
        EXPECT_EQ(base64::encoded_length(bytes.size()), text.size());
    }
}

TEST(Base64, EveryByteValueInEveryPosition) {
    std::string bytes;
    // As 7 and 256 share no factor, 256 steps in a row produce all byte values once. As 256 leaves
    // 1 when divided by 3, the next run shifts them by one place, and three runs put each value in
    // all three places of a group. The 2 extra bytes make 770, so the text ends in one "=".
    for (int i = 0; i < 3 * 256 + 2; ++i) bytes += static_cast<char>(i * 7 % 256);
    const std::string encoded = base64::encode(bytes);
    // A plain, unoptimised decoder as the reference.
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string decoded;
    // Only the lowest `bits` bits are still waiting to be output; older ones move up and fall off
    // the top, which is well defined for an unsigned type.
    unsigned buffer = 0;
    int bits = 0;
    for (char c : encoded) {
        // The last group holds 3 characters, 18 bits for 2 bytes; the 2 bits left over are padding
        // and are dropped here.
        if (c == '=') break;
        buffer = buffer << 6 | static_cast<unsigned>(alphabet.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            decoded += static_cast<char>(buffer >> bits & 0xFF);
        }
    }
    EXPECT_EQ(decoded, bytes);
}

}  // namespace
}  // namespace quenzar
