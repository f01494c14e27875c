/*
 * Checks how the per-user data and configuration directories are worked out from environment
 * variables. Each case lists its variables in a map, which fake_environment turns into the lookup
 * handed to the resolver, so the variables of the process running the tests do not decide the
 * expected paths. An absolute XDG variable wins, and otherwise the path is built under HOME. With
 * neither set, the home comes from the machine's password database.
 */
#include "app/data_directory.hpp"

#include <gtest/gtest.h>

#include <map>

namespace quenzar {
namespace {

// The map is captured by value because the returned lookup outlives the parameter. An unset
// variable gives nullopt while one set to nothing gives an empty string, so the two can be tested
// apart.
EnvironmentLookup fake_environment(std::map<std::string, std::string> values) {
    return [values](const char* name) -> std::optional<std::string> {
        auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
}

struct DirectoryCase {
    std::map<std::string, std::string> environment;
    const char* expected;
};

class DataDirectoryTest : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(DataDirectoryTest, FollowsTheXdgRule) {
    auto result = app_data_directory(fake_environment(GetParam().environment), "it.quenzardashboard.app");
    ASSERT_TRUE(result);
    EXPECT_EQ(result.value(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, DataDirectoryTest,
    ::testing::Values(DirectoryCase{{{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, "/data/it.quenzardashboard.app"},
                      DirectoryCase{{{"HOME", "/home/u"}}, "/home/u/.local/share/it.quenzardashboard.app"},
                      // a relative or empty XDG_DATA_HOME is ignored
                      DirectoryCase{{{"XDG_DATA_HOME", "relative/data"}, {"HOME", "/home/u"}},
                                    "/home/u/.local/share/it.quenzardashboard.app"},
                      DirectoryCase{{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}},
                                    "/home/u/.local/share/it.quenzardashboard.app"}));

TEST(ConfigDirectory, FollowsTheXdgRule) {
    struct Case {
        std::map<std::string, std::string> environment;
        const char* expected;
    };
    const Case cases[] = {
        {{{"XDG_CONFIG_HOME", "/conf"}, {"HOME", "/home/u"}}, "/conf/it.quenzardashboard.app"},
        {{{"HOME", "/home/u"}}, "/home/u/.config/it.quenzardashboard.app"},
        {{{"XDG_CONFIG_HOME", "conf"}, {"HOME", "/home/u"}}, "/home/u/.config/it.quenzardashboard.app"},
        // the data variable does not move the configuration
        {{{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, "/home/u/.config/it.quenzardashboard.app"},
    };
    for (const Case& c : cases) {
        auto result = app_config_directory(fake_environment(c.environment), "it.quenzardashboard.app");
        // Fatal, so value() is not read from a failed result; the remaining cases are then
        // skipped.
        ASSERT_TRUE(result);
        EXPECT_EQ(result.value(), c.expected);
    }
}

TEST(DataDirectory, WithoutHomeFallsBackToThePasswordDatabase) {
    auto result = app_data_directory(fake_environment({}), "it.quenzardashboard.app");
    // Every account here has a home directory in the password database.
    ASSERT_TRUE(result) << result.error();
    // The home depends on the account running the test, so only the last component and
    // absoluteness can be checked.
    EXPECT_EQ(result.value().filename(), "it.quenzardashboard.app");
    EXPECT_TRUE(result.value().is_absolute());
}

}  // namespace
}  // namespace quenzar
