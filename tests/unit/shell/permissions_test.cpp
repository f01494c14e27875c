#include "shell/permissions.hpp"

#include <gtest/gtest.h>

#include <set>

namespace quenzar {
namespace {

TEST(Permissions, GrantsNinetyEightDistinctServiceCommands) {
    const PermissionSet& p = default_permissions();
    std::set<std::string_view> distinct(p.granted_commands.begin(), p.granted_commands.end());
    EXPECT_EQ(distinct.size(), 98u);
    for (std::string_view command : p.granted_commands) EXPECT_TRUE(is_service_command(command)) << command;
}

struct AdmissionCase {
    const char* command;
    const char* window;
    bool embedded;
    Admission expected;
};

class AdmissionTest : public ::testing::TestWithParam<AdmissionCase> {};

TEST_P(AdmissionTest, FollowsTheFourSteps) {
    const AdmissionCase& c = GetParam();
    EXPECT_EQ(admit(default_permissions(), c.command, c.window, c.embedded), c.expected) << c.command;
}

INSTANTIATE_TEST_SUITE_P(Requests, AdmissionTest,
                         ::testing::Values(
                             // the program's own commands pass from any window and any origin
                             AdmissionCase{"launch_application", "main", true, Admission::ProgramCommand},
                             AdmissionCase{"load_dashboard", "other", false, Admission::ProgramCommand},
                             AdmissionCase{"plugin:nobar", "main", true, Admission::ProgramCommand},
                             AdmissionCase{"plugin:|open", "main", true, Admission::ProgramCommand},
                             // granted shell commands, from the main window and embedded content only
                             AdmissionCase{"plugin:dialog|open", "main", true, Admission::ServiceCommand},
                             AdmissionCase{"plugin:opener|open_url", "main", true, Admission::ServiceCommand},
                             AdmissionCase{"plugin:opener|open_path", "main", true, Admission::ServiceCommand},
                             AdmissionCase{"plugin:window|toggle_maximize", "main", true, Admission::ServiceCommand},
                             AdmissionCase{"plugin:dialog|open", "settings", true, Admission::Refused},
                             AdmissionCase{"plugin:dialog|open", "main", false, Admission::Refused},
                             // anything not granted
                             AdmissionCase{"plugin:window|set_title", "main", true, Admission::Refused},
                             AdmissionCase{"plugin:window|close", "main", true, Admission::Refused},
                             AdmissionCase{"plugin:fs|read_file", "main", true, Admission::Refused},
                             AdmissionCase{"plugin:Dialog|open", "main", true, Admission::Refused}));

TEST(Permissions, RefusalTexts) {
    EXPECT_EQ(refusal_text("plugin:window|close"), "Command plugin:window|close not allowed by ACL");
    EXPECT_EQ(url_refusal_text("ftp://host/x"), "Not allowed to open url ftp://host/x");
}

TEST(Permissions, OpenerScopeAdmitsWebMailAndPhoneOnly) {
    const PermissionSet& p = default_permissions();
    for (const char* url :
         {"https://example.test", "http://host:8080/path?q=1", "mailto:a@b.test", "tel:+3902123", "https://"}) {
        EXPECT_TRUE(url_in_opener_scope(p, url)) << url;
    }
    for (const char* url : {"ftp://example.test", "file:///etc/passwd", "example.test", "HTTPS://example.test",
                            "javascript:alert(1)", " https://example.test", ""}) {
        EXPECT_FALSE(url_in_opener_scope(p, url)) << url;
    }
}

TEST(GlobMatch, StarsMatchAnySequence) {
    EXPECT_TRUE(glob_match("*", ""));
    EXPECT_TRUE(glob_match("a*b*c", "aXXbYYc"));
    EXPECT_TRUE(glob_match("a*b", "ab"));
    EXPECT_FALSE(glob_match("a*b", "abc"));
    EXPECT_FALSE(glob_match("main", "main2"));
    EXPECT_TRUE(glob_match("**a", "a"));
    // A long hostile text does not blow up.
    EXPECT_FALSE(glob_match("*a*a*a*a*b", std::string(5000, 'a')));
}

}  // namespace
}  // namespace quenzar
