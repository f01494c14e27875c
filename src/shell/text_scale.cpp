/*
 * Reduces the desktop's factor and the user's percentage, either of which may be absent, to one
 * bounded zoom.
 */
#include "shell/text_scale.hpp"

#include <algorithm>
#include <cmath>

namespace quenzar {

double page_zoom(std::optional<double> desktop_factor, std::optional<int> percent) {
    constexpr double lowest = kMinTextPercent / 100.0;
    constexpr double highest = kMaxTextPercent / 100.0;
    if (percent) return std::clamp(*percent / 100.0, lowest, highest);
    // NaN must be caught here, since std::clamp would return it unchanged.
    if (!desktop_factor || !std::isfinite(*desktop_factor) || *desktop_factor <= 0) return 1.0;
    return std::clamp(*desktop_factor, lowest, highest);
}

}  // namespace quenzar
