#pragma once

// The program starter: what an application tile names, started the way the desktop starts it, or
// opened with the desktop's handler when it is a folder, a file or a link.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.hpp"

// GIO's launch context, declared here so that callers need not include GIO.
typedef struct _GAppLaunchContext GAppLaunchContext;

namespace quenzar {

// The most a desktop entry file may hold before it is read: entries are a few kilobytes, with
// every translation of their texts a few hundred.
inline constexpr std::uint64_t desktop_entry_limit = 1024 * 1024;

// Makes a new launch context (a reference the program starter releases) carrying the startup
// notification of a desktop entry, or null; may itself be empty.
using LaunchContextSource = std::function<GAppLaunchContext*()>;

// Starts what `target` names, recognised in this order:
//  - a desktop entry: an id from the XDG application folders, with or without ".desktop", or
//    an absolute path to a .desktop file, launched by GIO the way the desktop launches it;
//  - an executable regular file given by its absolute path, or a command line whose first word
//    is such a file or a program found on PATH: split into words as a shell splits them (quotes
//    and backslashes) and started directly, without a shell (see spawn_detached);
//  - an existing folder or file, or a URL: handed to the desktop's opener `xdg-open`.
// Anything else fails with program_not_found_text(target). `done` runs exactly once: before the
// call returns, or from the calling thread's main loop when a desktop entry is launched.
void launch_application(std::string_view target, const LaunchContextSource& context, std::function<void(Status)> done);

// Whether `target` is the desktop id of an installed application (with or without ".desktop"),
// as launch_application would find it.
bool is_installed_application(std::string_view target);

// "Programma non trovato: " followed by the target.
std::string program_not_found_text(std::string_view target);

}  // namespace quenzar
