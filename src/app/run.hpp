#pragma once

namespace quenzar {

// Assembles the application in its fixed start-up order and runs it until the window is
// closed. Never returns: exits with status 0 after the window closes and 101 after a
// start-up failure. "--help" (or "-h") among the arguments prints the usage and exits 0 at
// once, before a running instance or a display is looked for; other arguments are ignored.
[[noreturn]] void run(int argc, char** argv);

}  // namespace quenzar
