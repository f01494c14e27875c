#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quenzar {

// What the page may ask of the shell, fixed at build time: the granted shell service commands
// ("plugin:<service>|<command>"), the window labels they are granted to, and the URL patterns
// the opener accepts ("*" stands for any sequence of characters).
struct PermissionSet {
    std::span<const std::string_view> granted_commands;
    std::span<const std::string_view> window_patterns;
    std::span<const std::string_view> opener_url_scope;
};

const PermissionSet& default_permissions();

enum class Admission {
    ProgramCommand,  // one of the program's own commands: admitted without a table
    ServiceCommand,  // a granted shell service command
    Refused,
};

// Admission of one page request, before any handler runs.
Admission admit(const PermissionSet& permissions, std::string_view command, std::string_view window_label,
                bool from_embedded_content);

bool is_service_command(std::string_view command);

std::string refusal_text(std::string_view command);

// Whether the opener may open `url`; refusal text otherwise.
bool url_in_opener_scope(const PermissionSet& permissions, std::string_view url);
std::string url_refusal_text(std::string_view url);

bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace quenzar
