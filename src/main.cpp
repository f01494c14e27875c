#include <filesystem>
#include <system_error>

#include "app/run.hpp"
#include "common/translation.hpp"

namespace {

// The running program's folder: a development build keeps its message catalogues beside it.
std::string executable_folder() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.parent_path().string();
}

}  // namespace

int main(int argc, char** argv) {
    quenzar::start_translations(quenzar::catalogue_folder(executable_folder(), QUENZAR_LOCALE_DIR));
    quenzar::run(argc, argv);
}
