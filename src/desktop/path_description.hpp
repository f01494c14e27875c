#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"
#include "desktop/application_list.hpp"

namespace quenzar {

// What a path dropped on the window is, for the tile it becomes, as the JSON text the page
// receives: {"kind": "folder" | "file" | "application", "name": ..., "icon": data URL or null},
// with "installed": true for the entry file of an installed application.
//  - a folder: its own name;
//  - a desktop entry file (.desktop) that GIO can launch: "application" with the entry's
//    localised name and icon; installed when it is the file GIO finds by its desktop id in the
//    XDG applications folders (a downloaded entry is not);
//  - an executable program (a regular file we may execute that starts as a binary or a script):
//    "application" named after the file;
//  - anything else: "file" named after the file without its extension.
// The path is only looked at, never opened as a program. `icons` may be null (no icon then).
// Fails with the system's text when the path cannot be examined, and on a path that is not
// absolute.
Result<std::string> describe_path(std::string_view path, IconRenderer* icons);

}  // namespace quenzar
