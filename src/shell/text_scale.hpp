#pragma once
// The page's zoom from the desktop's text scaling and the user's own text size.

#include <optional>

namespace quenzar {

// The text sizes the user may choose, in percent of the normal size.
constexpr int kMinTextPercent = 50;
constexpr int kMaxTextPercent = 300;

// The zoom level for the page: the user's `percent` when one is chosen, else the desktop's text
// scaling factor (GNOME's text-scaling-factor), 1 when it states none or states nonsense. Both are
// kept within the range a page can still be used at.
double page_zoom(std::optional<double> desktop_factor, std::optional<int> percent);

}  // namespace quenzar
