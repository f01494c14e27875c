/*
 * Supplies a shell profile whose fields keep their default values.
 */
#include "shell/shell_profile.hpp"

namespace quenzar {

ShellProfile shell_profile() {
    return ShellProfile{};
}

}  // namespace quenzar
