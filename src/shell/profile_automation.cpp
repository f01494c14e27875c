#include <cstdlib>

#include "shell/shell_profile.hpp"

namespace quenzar {

ShellProfile shell_profile() {
    ShellProfile profile;
    profile.automation_allowed = true;
    profile.single_instance = false;
    if (const char* answers = std::getenv("QUENZAR_TEST_DIALOG"); answers != nullptr && answers[0] != '\0') {
        profile.dialog_answers_file = answers;
    }
    // Lets tests start the program over a statistics tree that cannot be sampled.
    if (const char* root = std::getenv("QUENZAR_TEST_STATS_ROOT"); root != nullptr && root[0] != '\0') {
        profile.stats_root = root;
    }
    return profile;
}

}  // namespace quenzar
