#pragma once

#include <string_view>

namespace quenzar {

// The application's id: its name on the session bus and the name of its per-user folders.
inline constexpr std::string_view kAppIdentifier = "it.quenzardashboard.app";

}  // namespace quenzar
