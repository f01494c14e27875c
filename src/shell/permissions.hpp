#pragma once

#include <string>
#include <string_view>

namespace quenzar {

// Whether `command` has the form of a shell service command, "plugin:<service>|<command>".
bool is_service_command(std::string_view command);

// The page's answer to a command that is not in the command table: the service commands the
// bridge protocol grants (though nothing here provides them) and any name of another form are
// unknown; every other service command is refused.
std::string missing_command_text(std::string_view command);

// Whether the opener may open `url`: web, mail and phone addresses only.
bool url_in_opener_scope(std::string_view url);
std::string url_refusal_text(std::string_view url);

}  // namespace quenzar
