#include <cstdlib>

#include "shell/shell_profile.hpp"

namespace quenzar {

// The product's behaviour plus one benchmark script (QUENZAR_BENCH_SCRIPT) run in the page.
ShellProfile shell_profile() {
    ShellProfile profile;
    if (const char* script = std::getenv("QUENZAR_BENCH_SCRIPT"); script != nullptr && script[0] != '\0') {
        profile.bench_script = script;
    }
    return profile;
}

}  // namespace quenzar
