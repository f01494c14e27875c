#pragma once

#include <string>
#include <string_view>

namespace quenzar {

// The bytes as UTF-8 text, each maximal invalid sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace quenzar
