#include "shell/permissions.hpp"

#include <gtest/gtest.h>

namespace quenzar {
namespace {

// What the page hears of a name the command table does not hold.
TEST(Permissions, NamesOutsideTheTableAreUnknownOrRefused) {
    const std::pair<const char*, const char*> cases[] = {
        // other names, however close to a service command
        {"no_such_command", "Command no_such_command not found"},
        {"plugin:nobar", "Command plugin:nobar not found"},
        {"plugin:|open", "Command plugin:|open not found"},
        {"plugin:dialog|", "Command plugin:dialog| not found"},
        {"", "Command  not found"},
        // service commands the protocol grants, though nothing here provides them
        {"plugin:app|bundle_type", "Command plugin:app|bundle_type not found"},
        {"plugin:window|toggle_maximize", "Command plugin:window|toggle_maximize not found"},
        {"plugin:dialog|message", "Command plugin:dialog|message not found"},
        // any other service command
        {"plugin:window|set_title", "Command plugin:window|set_title not allowed by ACL"},
        {"plugin:fs|read_file", "Command plugin:fs|read_file not allowed by ACL"},
        {"plugin:Dialog|open", "Command plugin:Dialog|open not allowed by ACL"},
        {"plugin:app|bundle_type ", "Command plugin:app|bundle_type  not allowed by ACL"},
    };
    for (const auto& [command, text] : cases) EXPECT_EQ(missing_command_text(command), text) << command;
}

TEST(Permissions, RefusalTexts) {
    EXPECT_EQ(url_refusal_text("ftp://host/x"), "Not allowed to open url ftp://host/x");
}

TEST(Permissions, OpenerScopeAdmitsWebMailAndPhoneOnly) {
    for (const char* url :
         {"https://example.test", "http://host:8080/path?q=1", "mailto:a@b.test", "tel:+3902123", "https://"}) {
        EXPECT_TRUE(url_in_opener_scope(url)) << url;
    }
    for (const char* url : {"ftp://example.test", "file:///etc/passwd", "example.test", "HTTPS://example.test",
                            "javascript:alert(1)", " https://example.test", "", "http:/x", "mailto"}) {
        EXPECT_FALSE(url_in_opener_scope(url)) << url;
    }
}

}  // namespace
}  // namespace quenzar
