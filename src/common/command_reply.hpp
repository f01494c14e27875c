#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace quenzar {

// A request's outcome as the page receives it: the reply as JSON text, or one message.
using CommandOutcome = Result<std::string>;

// Answers one page request. Called exactly once, on the main thread, possibly after the
// handler has returned (requests that wait for another thread answer later).
using Responder = std::function<void(CommandOutcome)>;

// The text for an argument that cannot be taken from a request, e.g.
// "invalid args `path` for command `read_local_image`: expected a string".
std::string argument_error_text(std::string_view command, std::string_view key, std::string_view problem);

}  // namespace quenzar
