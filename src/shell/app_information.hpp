#pragma once

#include <string_view>

#include "common/command_reply.hpp"
#include "shell/shell_context.hpp"

namespace quenzar {

// Answers the granted application-information commands ("plugin:app|name", "|version",
// "|identifier") from the build-time identity, each with a JSON string. False, without
// replying, for any other command.
bool answer_app_information(const Identity& identity, std::string_view command, const Responder& reply);

}  // namespace quenzar
