/*
 * Checks that take_dialog_answer hands out a file's lines one per call, using up each line it
 * returns. The tests write a temporary file, call repeatedly with the same path and compare the
 * answers in order. A cancelled dialog, an exhausted file and a missing file all give an empty
 * optional.
 */
#include "shell/dialog_answers.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quenzar {
namespace {

std::filesystem::path write_answers(const std::string& content) {
    // The running test's name keeps the tests' files apart; there is such a name only while a test
    // runs.
    const auto path = std::filesystem::temp_directory_path() /
                      ("quenzar-dialog-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The unnamed stream closes at the end of this statement, so the content is on file before the
    // first read.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

TEST(DialogAnswers, EachDialogTakesTheFirstLine) {
    // The second line holds only a carriage return, which must be dropped for the line to count as
    // empty.
    const auto file = write_answers("/home/u/a b.png\n\r\n/home/u/folder\n");
    auto first = take_dialog_answer(file);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.value(), std::optional<std::string>("/home/u/a b.png"));
    auto second = take_dialog_answer(file);
    ASSERT_TRUE(second);
    EXPECT_EQ(second.value(), std::nullopt) << "an empty line means cancelled";
    auto third = take_dialog_answer(file);
    EXPECT_EQ(third.value(), std::optional<std::string>("/home/u/folder"));
    auto exhausted = take_dialog_answer(file);
    EXPECT_EQ(exhausted.value(), std::nullopt);
    std::filesystem::remove(file);
}

TEST(DialogAnswers, MissingFileIsCancelled) {
    auto answer = take_dialog_answer("/nonexistent/quenzar/answers");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer.value(), std::nullopt);
}

TEST(DialogAnswers, LastLineWithoutNewline) {
    const auto file = write_answers("/only/path.jpg");
    EXPECT_EQ(take_dialog_answer(file).value(), std::optional<std::string>("/only/path.jpg"));
    EXPECT_EQ(take_dialog_answer(file).value(), std::nullopt);
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace quenzar
