#include <cmath>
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
    // Seconds (a fraction allowed) between the checks of the web tiles, so tests need not wait a
    // minute.
    if (const char* interval = std::getenv("QUENZAR_TEST_STATUS_INTERVAL"); interval != nullptr) {
        char* end = nullptr;
        const double seconds = std::strtod(interval, &end);
        if (end != interval && *end == '\0' && std::isfinite(seconds) && seconds > 0 && seconds <= 86400) {
            profile.status_interval = std::chrono::milliseconds(static_cast<long long>(std::lround(seconds * 1000)));
        }
    }
    if (const char* file = std::getenv("QUENZAR_TEST_NOTIFICATIONS"); file != nullptr && file[0] != '\0') {
        profile.notifications_file = file;
    }
    return profile;
}

}  // namespace quenzar
