// Links the generated table into a program and checks one look-up, so the benchmark times a
// real compile and link of the table.
#include <cstdio>

#include "assets/asset_table.hpp"

int main() {
    const auto& table = quenzar::assets::embedded_assets();
    const bool found = table.lookup("/index.html").has_value();
    std::printf("  linked table: %zu entries, /index.html %s\n", table.entry_count, found ? "found" : "MISSING");
    return found ? 0 : 1;
}
