#include "app/run.hpp"

int main(int argc, char** argv) {
    quenzar::run(argc, argv);
}
