/*
 * Starts the translations first, then hands the command line to run().
 */
#include "app/run.hpp"
#include "common/translation.hpp"

int main(int argc, char** argv) {
    quenzar::start_program_translations(QUENZAR_LOCALE_DIR);
    quenzar::run(argc, argv);
}
