#pragma once

namespace quenzar {

// Assembles the application in its fixed start-up order and runs it until the window is
// closed. Never returns: exits with status 0 after the window closes and 101 after a
// start-up failure.
[[noreturn]] void run();

}  // namespace quenzar
