// `quenzar-dashboard`: the command people and key bindings run. When the program already runs it
// hands the request to it over the session bus and ends, without loading the web view's
// libraries (whose start alone costs a few hundred milliseconds); otherwise it becomes the window
// program, with the same arguments and process.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/app_identifier.hpp"
#include "common/translation.hpp"
#include "front/running_instance.hpp"

namespace {

bool has_argument(int argc, char** argv, const char* wanted) {
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        if (std::strcmp(argv[i], wanted) == 0) return true;
    }
    return false;
}

// The window program: beside this one in a build tree, else where the package installs it.
std::string window_program() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        auto beside = self.parent_path() / "quenzar-dashboard-window";
        if (::access(beside.c_str(), X_OK) == 0) return beside.string();
    }
    return QUENZAR_WINDOW_PROGRAM;
}

}  // namespace

int main(int argc, char** argv) {
    // Only a plain start and --toggle are handed over; anything else (--help, an unknown
    // argument) is the window program's to answer.
    const bool toggle = has_argument(argc, argv, "--toggle");
    if (argc == 1 || (argc == 2 && toggle)) {
        const auto request = toggle ? quenzar::StartRequest::Toggle : quenzar::StartRequest::Show;
        if (quenzar::ask_running_instance(std::string(quenzar::kAppIdentifier), request)) return 0;
    }
    const std::string program = window_program();
    ::execv(program.c_str(), argv);
    const int error = errno;
    quenzar::start_program_translations(QUENZAR_LOCALE_DIR);
    std::fprintf(stderr, "quenzar-dashboard: %s\n",
                 quenzar::tr("impossibile avviare {}", program + ": " + std::strerror(error)).c_str());
    return 127;
}
