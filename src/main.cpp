#include "app/run.hpp"

int main() {
    quenzar::run();
}
