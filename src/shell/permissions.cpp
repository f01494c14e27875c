/*
 * Decides what the page is told about requests the shell does not carry out. A command name is
 * first judged by its form, then looked up in a fixed list, and the two results choose between a
 * "not allowed" and a "not found" text. Addresses for the opener are judged separately, by how
 * they begin. The functions keep no state, so they can be called in any order.
 */
#include "shell/permissions.hpp"

#include <algorithm>
#include <array>

namespace quenzar {

namespace {

// The service commands the bridge protocol grants the page that this program does not provide:
// asked, they are unknown rather than refused. The ones it provides are in the command table.
constexpr std::array<std::string_view, 91> kGrantedUnprovided{
    // application (5)
    "plugin:app|bundle_type",
    "plugin:app|shell_version",
    "plugin:app|supports_multiple_windows",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    // events (4)
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    // images (5)
    "plugin:image|new",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|rgba",
    "plugin:image|size",
    // menus (22)
    "plugin:menu|new",
    "plugin:menu|append",
    "plugin:menu|prepend",
    "plugin:menu|insert",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|items",
    "plugin:menu|get",
    "plugin:menu|popup",
    "plugin:menu|create_default",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|text",
    "plugin:menu|set_text",
    "plugin:menu|is_enabled",
    "plugin:menu|set_enabled",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_windows_menu",
    "plugin:menu|set_as_help_menu",
    "plugin:menu|is_checked",
    "plugin:menu|set_checked",
    "plugin:menu|set_icon",
    // paths (8)
    "plugin:path|resolve_directory",
    "plugin:path|resolve",
    "plugin:path|normalize",
    "plugin:path|join",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|basename",
    "plugin:path|is_absolute",
    // resources (1)
    "plugin:resources|close",
    // tray (12)
    "plugin:tray|new",
    "plugin:tray|get_by_id",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_menu",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_title",
    "plugin:tray|set_visible",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|get_rect",
    // web view (4)
    "plugin:webview|get_all_webviews",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:webview|toggle_devtools",
    // window queries and the maximize toggle (28)
    "plugin:window|get_all_windows",
    "plugin:window|scale_factor",
    "plugin:window|inner_position",
    "plugin:window|outer_position",
    "plugin:window|inner_size",
    "plugin:window|outer_size",
    "plugin:window|is_fullscreen",
    "plugin:window|is_minimized",
    "plugin:window|is_maximized",
    "plugin:window|is_focused",
    "plugin:window|is_decorated",
    "plugin:window|is_resizable",
    "plugin:window|is_maximizable",
    "plugin:window|is_minimizable",
    "plugin:window|is_closable",
    "plugin:window|is_visible",
    "plugin:window|is_enabled",
    "plugin:window|is_always_on_top",
    "plugin:window|title",
    "plugin:window|theme",
    "plugin:window|current_monitor",
    "plugin:window|primary_monitor",
    "plugin:window|monitor_from_point",
    "plugin:window|available_monitors",
    "plugin:window|cursor_position",
    "plugin:window|activity_name",
    "plugin:window|scene_identifier",
    "plugin:window|toggle_maximize",
    // file dialog (1)
    "plugin:dialog|message",
    // opener (1)
    "plugin:opener|reveal_item_in_dir",
};

// Addresses the opener hands to the desktop.
constexpr std::array<std::string_view, 4> kOpenerSchemes{"mailto:", "tel:", "http://", "https://"};

}  // namespace

// Only the first bar after the prefix divides service from command, and neither side may be empty.
// For "plugin:app|x" the rest is "app|x", the bar is at 3 and 4 < 5 holds; for "plugin:app|" it is
// 4 < 4, which fails. Neither name is checked for being known.
bool is_service_command(std::string_view command) {
    constexpr std::string_view prefix = "plugin:";
    if (!command.starts_with(prefix)) return false;
    const std::string_view rest = command.substr(prefix.size());
    const std::size_t bar = rest.find('|');
    // The npos test is needed: npos + 1 wraps to 0, so without it "plugin:app", which has no bar,
    // would pass the other two.
    return bar != std::string_view::npos && bar > 0 && bar + 1 < rest.size();
}

// The command table is not consulted here, so call this only once the lookup there has failed.
std::string missing_command_text(std::string_view command) {
    // The whole name must match an entry exactly, case included. The array's size is part of its
    // type, so adding or removing an entry means changing that number too.
    const bool granted =
        std::find(kGrantedUnprovided.begin(), kGrantedUnprovided.end(), command) != kGrantedUnprovided.end();
    // Both conditions matter: "plugin:app|bundle_type" is listed and "frobnicate" is no service
    // command, so both are "not found", while an unlisted "plugin:demo|run" is "not allowed by
    // ACL".
    if (is_service_command(command) && !granted) return "Command " + std::string(command) + " not allowed by ACL";
    return "Command " + std::string(command) + " not found";
}

bool url_in_opener_scope(std::string_view url) {
    return std::any_of(kOpenerSchemes.begin(), kOpenerSchemes.end(),
                       [&](std::string_view scheme) { return url.starts_with(scheme); });
}

// The address goes into the text whole and unescaped.
std::string url_refusal_text(std::string_view url) {
    return "Not allowed to open url " + std::string(url);
}

}  // namespace quenzar
