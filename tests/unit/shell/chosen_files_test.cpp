#include "shell/chosen_files.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quenzar {
namespace {

// The same file chosen in both dialogs admits one read and one write, each once.
TEST(ChosenFiles, EachChoiceIsTakenOnceForItsOwnUse) {
    ChosenFiles chosen;
    chosen.keep({"/home/me/a.json"}, FileUse::Read);
    chosen.keep({"/home/me/a.json"}, FileUse::Write);
    EXPECT_TRUE(chosen.take("/home/me/a.json", FileUse::Write));
    EXPECT_FALSE(chosen.take("/home/me/a.json", FileUse::Write));
    EXPECT_TRUE(chosen.take("/home/me/a.json", FileUse::Read));
    EXPECT_FALSE(chosen.take("/home/me/a.json", FileUse::Read));
    EXPECT_FALSE(chosen.take("/home/me/b.json", FileUse::Read));
}

// Only the last few choices count: each is taken by the command sent right after its dialog.
TEST(ChosenFiles, OldChoicesGoFirst) {
    ChosenFiles chosen;
    for (int i = 0; i < 20; ++i) chosen.keep({"/tmp/" + std::to_string(i)}, FileUse::Read);
    EXPECT_FALSE(chosen.take("/tmp/0", FileUse::Read));
    EXPECT_TRUE(chosen.take("/tmp/19", FileUse::Read));
}

}  // namespace
}  // namespace quenzar
