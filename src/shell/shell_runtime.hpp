#pragma once

// The shell's internal state, shared by its GTK-facing parts.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app_context.hpp"
#include "app/app_state.hpp"
#include "app/command_bridge.hpp"
#include "shell/shell_profile.hpp"

namespace quenzar {

constexpr const char* kAppScheme = "quenzar";
constexpr const char* kAppOrigin = "quenzar://app";

struct ShellRuntime {
    std::shared_ptr<AppState> state = std::make_shared<AppState>();
    std::shared_ptr<const CommandBridge> bridge;
    bool file_dialog_registered = false;
    bool opener_registered = false;

    AppContext context{};
    ShellProfile profile;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // The URIs of the last drag from another program, until the page takes them.
    std::vector<std::string> dropped_uris;
};

// asset_scheme.cpp
void register_asset_scheme(ShellRuntime& runtime, WebKitWebContext* context);

// page_bridge.cpp
void install_page_bridge(ShellRuntime& runtime, WebKitUserContentManager* manager);
bool is_app_uri(const char* uri);

// file_dialog.cpp
void open_file_dialog(ShellRuntime& runtime, const nlohmann::json& args, const Responder& reply);

// opener.cpp
void open_url(ShellRuntime& runtime, const nlohmann::json& args, const Responder& reply);
void open_path(ShellRuntime& runtime, const nlohmann::json& args, const Responder& reply);
// Opens a link the page tried to navigate to, when the opener's scope admits it.
void open_intercepted_link(ShellRuntime& runtime, const std::string& uri);

// A text for a request nothing handles.
std::string unknown_command_text(std::string_view command);

}  // namespace quenzar
