#pragma once

#include <string_view>

#include "common/app_identifier.hpp"
#include "shell/shell_context.hpp"

namespace quenzar {

// Assembles the context from constants of the executable.
AppContext build_app_context();

}  // namespace quenzar
