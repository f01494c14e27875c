#pragma once

#include <string>

namespace quenzar {

enum class StartRequest { Show, Toggle };

/// Asks the instance of `application_id` that runs on the session bus to show its window (or to
/// toggle it) and returns true once the request has left; false when no instance runs there or
/// there is no session bus, and the caller starts the program itself.
bool ask_running_instance(const std::string& application_id, StartRequest request);

}  // namespace quenzar
