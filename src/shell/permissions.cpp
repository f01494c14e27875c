#include "shell/permissions.hpp"

#include <algorithm>
#include <array>

namespace quenzar {

namespace {

// The shell's default grants: application information, events, images, menus, paths,
// resources, tray, web view queries and window queries (plus the maximize toggle); the file
// dialog; the opener. Most are answered as unknown commands, since nothing here handles them.
constexpr std::array<std::string_view, 98> kGranted{
    // application (8)
    "plugin:app|version",
    "plugin:app|name",
    "plugin:app|identifier",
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
    // file dialog (3)
    "plugin:dialog|message",
    "plugin:dialog|save",
    "plugin:dialog|open",
    // opener (3)
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    "plugin:opener|open_path",
};

constexpr std::array<std::string_view, 1> kWindows{"main"};
constexpr std::array<std::string_view, 4> kOpenerUrls{"mailto:*", "tel:*", "http://*", "https://*"};

const PermissionSet kDefault{kGranted, kWindows, kOpenerUrls};

}  // namespace

const PermissionSet& default_permissions() {
    return kDefault;
}

bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative matcher with backtracking to the last "*": linear in practice, no recursion.
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool is_service_command(std::string_view command) {
    constexpr std::string_view prefix = "plugin:";
    if (!command.starts_with(prefix)) return false;
    const std::string_view rest = command.substr(prefix.size());
    const std::size_t bar = rest.find('|');
    return bar != std::string_view::npos && bar > 0 && bar + 1 < rest.size();
}

Admission admit(const PermissionSet& permissions, std::string_view command, std::string_view window_label,
                bool from_embedded_content) {
    if (!is_service_command(command)) return Admission::ProgramCommand;
    const bool granted = std::find(permissions.granted_commands.begin(), permissions.granted_commands.end(), command) !=
                         permissions.granted_commands.end();
    const bool window_ok = std::any_of(permissions.window_patterns.begin(), permissions.window_patterns.end(),
                                       [&](std::string_view pattern) { return glob_match(pattern, window_label); });
    return granted && window_ok && from_embedded_content ? Admission::ServiceCommand : Admission::Refused;
}

std::string refusal_text(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

bool url_in_opener_scope(const PermissionSet& permissions, std::string_view url) {
    return std::any_of(permissions.opener_url_scope.begin(), permissions.opener_url_scope.end(),
                       [&](std::string_view pattern) { return glob_match(pattern, url); });
}

std::string url_refusal_text(std::string_view url) {
    return "Not allowed to open url " + std::string(url);
}

}  // namespace quenzar
