/*
 * Looks the command up in a small table of identity values and replies at once, leaving other
 * commands to the caller.
 */
#include "shell/app_information.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <utility>

namespace quenzar {

bool answer_app_information(const Identity& identity, std::string_view command, const Responder& reply) {
    const std::array<std::pair<std::string_view, std::string_view>, 3> answers{{
        {"plugin:app|name", identity.product_name},
        {"plugin:app|version", identity.version},
        {"plugin:app|identifier", identity.identifier},
    }};
    for (const auto& [name, value] : answers) {
        if (command != name) continue;
        // Dumping through JSON quotes and escapes the value; the replace handler substitutes
        // invalid UTF-8 where the default would throw.
        reply(CommandOutcome::ok(
            nlohmann::json(std::string(value)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
        return true;
    }
    return false;
}

}  // namespace quenzar
