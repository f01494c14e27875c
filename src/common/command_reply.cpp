/*
 * Builds the message for an unusable request argument, inserting the three given texts unchanged,
 * with nothing escaped.
 */
#include "common/command_reply.hpp"

namespace quenzar {

std::string argument_error_text(std::string_view command, std::string_view key, std::string_view problem) {
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += command;
    text += "`: ";
    text += problem;
    return text;
}

}  // namespace quenzar
