/*
 * Checks which commands answer_app_information replies to through its callback, and with what JSON
 * text. The return value tells whether the command was handled, so each test checks it together
 * with the callback: a handled command must deliver a value, and the others must return false
 * without calling back.
 */
#include "shell/app_information.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace quenzar {
namespace {

constexpr Identity kIdentity{
    .product_name = "Quenzar",
    .version = "1.2.3",
    .identifier = "it.quenzardashboard.app",
    .package_name = "quenzar-dashboard",
    .description = "d",
};

TEST(AppInformation, AnswersNameVersionAndIdentifierAsJsonStrings) {
    const std::pair<const char*, const char*> cases[] = {
        {"plugin:app|name", R"("Quenzar")"},
        {"plugin:app|version", R"("1.2.3")"},
        {"plugin:app|identifier", R"("it.quenzardashboard.app")"},
    };
    for (const auto& [command, answer] : cases) {
        std::optional<CommandOutcome> outcome;
        EXPECT_TRUE(answer_app_information(kIdentity, command, [&](CommandOutcome o) { outcome = std::move(o); }));
        // The reply has to arrive before the call returns. Stopping here also keeps the next line
        // from reading an empty optional.
        ASSERT_TRUE(outcome && outcome->has_value()) << command;
        EXPECT_EQ(outcome->value(), answer);
    }
}

TEST(AppInformation, LeavesEveryOtherCommandUnanswered) {
    for (const char* command : {"plugin:app|bundle_type", "plugin:app|Name", "plugin:window|title", "name", ""}) {
        int replies = 0;
        EXPECT_FALSE(answer_app_information(kIdentity, command, [&](CommandOutcome) { ++replies; })) << command;
        EXPECT_EQ(replies, 0);
    }
}

}  // namespace
}  // namespace quenzar
