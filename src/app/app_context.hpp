#pragma once

#include <string_view>

#include "shell/shell_context.hpp"

namespace quenzar {

// Names the per-user data directory.
inline constexpr std::string_view kAppIdentifier = "it.quenzardashboard.app";

// Assembles the context from constants of the executable.
AppContext build_app_context();

}  // namespace quenzar
