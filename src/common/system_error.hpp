#pragma once

#include <string>

namespace quenzar {

// The operating system's description of errno, then " (os error N)": what file,
// directory and process failures report to the page.
std::string system_error_text(int error_number);

}  // namespace quenzar
