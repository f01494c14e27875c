#pragma once

// What the desktop module needs from the toolkit, kept out of GTK-free code.

#include <memory>
#include <string>

#include "desktop/application_list.hpp"
#include "desktop/program_starter.hpp"

namespace quenzar {

// An icon renderer over the current icon theme (read now, on the main thread), for use on one
// worker thread: icons are looked up at 64 px, SVG icons rendered, and encoded as PNG.
std::unique_ptr<IconRenderer> make_theme_icon_renderer();

// The name of the icon theme in use (main thread), empty before the toolkit is initialised.
std::string current_icon_theme();

// A launch context for the default display, or null before the toolkit is initialised.
GAppLaunchContext* new_launch_context();

}  // namespace quenzar
