#pragma once

// What the desktop's search does when a result is chosen, outside any window: tiles start or open
// through the desktop's own starter and opener, and the window is asked for through the running
// program's application interface on the session bus (which starts it when it is not running).

#include "search/search_service.hpp"

namespace quenzar::search {

// The action the program offers for a query: its window with the launcher holding the text.
inline constexpr const char* launcher_query_action = "launcher-query";

SearchActions desktop_actions();

}  // namespace quenzar::search
