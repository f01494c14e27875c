#include "common/utf8.hpp"

#include <gtest/gtest.h>

#include "common/system_error.hpp"

namespace quenzar {
namespace {

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSequence) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"caff\xC3\xA8", "caff\xC3\xA8"},
        {"\xF0\x9F\x94\xA5", "\xF0\x9F\x94\xA5"},
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"\xC3", r},      // truncated two-byte sequence
        {"\xE2\x82", r},  // truncated three-byte sequence: one replacement
        {"\xE2\x82"
         "A",
         r + "A"},
        {"\xED\xA0\x80", r + r + r},          // surrogate: lead is valid, second byte is not
        {"\xC0\xAF", r + r},                  // overlong
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {std::string("\0x", 2), std::string("\0x", 2)},
    };
    for (const Case& c : cases) EXPECT_EQ(to_utf8_lossy(c.in), c.out);
}

TEST(SystemErrorText, DescriptionThenNumber) {
    EXPECT_EQ(system_error_text(2), "No such file or directory (os error 2)");
    EXPECT_EQ(system_error_text(13), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace quenzar
