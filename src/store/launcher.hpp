#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace quenzar {

// Starts the desktop's opener `xdg-open`, found through PATH, with `target` as its one argument
// (no shell: spaces and shell characters reach it unchanged). Succeeds as soon as the child
// exists; its outcome is never reported. The child is reaped when it ends.
Status launch_application(std::string_view target);

// Starts `program` (looked up through PATH when it has no slash) with `arguments`, inheriting
// the environment, the working directory and the standard streams, and reaps it when it ends.
Status spawn_detached(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace quenzar
