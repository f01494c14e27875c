#pragma once

// The D-Bus faces of the desktop's search: GNOME Shell's search provider and KDE's KRunner
// runner, on one object.

#include <gio/gio.h>

#include <functional>

#include "search/search_service.hpp"

namespace quenzar::search {

inline constexpr const char* search_bus_name = "it.quenzardashboard.app.SearchProvider";
inline constexpr const char* search_object_path = "/it/quenzardashboard/app/SearchProvider";

// Exports both interfaces at search_object_path; `touched` runs on every call (the idle timer).
// False, with `error` set, when an interface could not be exported.
bool export_search_objects(GDBusConnection* connection, SearchService& service, std::function<void()> touched,
                           GError** error);

}  // namespace quenzar::search
