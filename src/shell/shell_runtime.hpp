#pragma once

// The shell's internal state, shared by its GTK-facing parts.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/command_reply.hpp"
#include "shell/chosen_files.hpp"
#include "shell/file_watch.hpp"
#include "shell/shell.hpp"
#include "shell/shell_context.hpp"
#include "shell/shell_profile.hpp"

namespace quenzar {

constexpr const char* kAppScheme = "quenzar";
constexpr const char* kAppOrigin = "quenzar://app";

struct ColorSchemeWatch;
struct TextScaleWatch;
struct SharedReplyCache;

struct ShellRuntime {
    CommandLookup commands;
    std::vector<WatchedFile> watched_files;
    std::vector<std::unique_ptr<FileWatcher>> file_watchers;

    AppContext context{};
    ShellProfile profile;
    GtkWidget* window = nullptr;
    GtkApplication* application = nullptr;  // the single-instance guard, when there is one
    WebKitWebView* view = nullptr;
    // The URIs of the last drag from another program, until the page takes them.
    std::vector<std::string> dropped_uris;
    std::function<void(bool)> page_visibility;
    // The desktop's colour-scheme preference, once followed.
    ColorSchemeWatch* color_scheme = nullptr;
    // The desktop's text scaling and the user's text size, once followed.
    TextScaleWatch* text_scale = nullptr;
    // The files last chosen in the file dialogs, each for the use its dialog admits.
    ChosenFiles chosen_files;
    // What the page bridge made of the last shared reply text.
    std::shared_ptr<SharedReplyCache> shared_reply;
    // The command line's request (see Shell::request_at_start).
    bool start_toggle = false;
    std::optional<std::string> start_query;
    // A query for the launcher that waits for the page to load.
    std::optional<std::string> pending_launcher_query;
    bool page_loaded = false;
    std::function<bool()> keep_running;
    // The key the desktop bound to "Mostra Quenzar", once the shortcuts portal said.
    std::optional<std::string> summon_trigger;
};

// asset_scheme.cpp
void register_asset_scheme(ShellRuntime& runtime, WebKitWebContext* context);

// page_bridge.cpp
void install_page_bridge(ShellRuntime& runtime, WebKitUserContentManager* manager);
bool is_app_uri(const char* uri);

// file_dialog.cpp
void open_file_dialog(ShellRuntime& runtime, const nlohmann::json& args, const Responder& reply);
void save_file_dialog(ShellRuntime& runtime, const nlohmann::json& args, const Responder& reply);

// single_instance.cpp: true when a running instance was asked to present its window and this
// process should end (status 0).
bool hand_over_to_running_instance(ShellRuntime& runtime);
// Shows the window with the launcher holding `query` (empty: the launcher focused, empty).
void summon_window(ShellRuntime& runtime, const std::string& query);
// Hides the window when it is in front, else summons it.
void toggle_window(ShellRuntime& runtime);
// global_shortcut.cpp: registers "Mostra Quenzar" with the desktop's shortcuts portal, if any.
void bind_global_shortcut(ShellRuntime& runtime);

// window_memory.cpp: restores the window's kept size and state, and keeps them up to date.
void remember_window_state(ShellRuntime& runtime, GtkWindow* window);

// page_events.cpp: starts watching the registered files; lives as long as the process.
void start_file_watches(ShellRuntime& runtime);

// opener.cpp
void open_url(ShellRuntime& runtime, const std::string& url, const Responder& reply);
void open_path(ShellRuntime& runtime, const std::string& path, const Responder& reply);
// Opens a link the page tried to navigate to, when the opener's scope admits it.
void open_intercepted_link(ShellRuntime& runtime, const std::string& uri);

// rendering.cpp
WebKitMemoryPressureSettings* new_memory_pressure_settings();
void tune_web_context(WebKitWebContext* context);
void tune_settings(WebKitSettings* settings);
void paint_page_background(GtkWidget* window, WebKitWebView* view);

// color_scheme_watch.cpp: follows the desktop's colour scheme and tells the page of changes;
// answers the page's question once the desktop has been asked.
void follow_color_scheme(ShellRuntime& runtime);
void answer_color_scheme(ShellRuntime& runtime, const Responder& reply);

// text_scale_watch.cpp: zooms the page by the desktop's text scaling factor, or by the text size
// the user chose (`percent`; none to follow the desktop again).
void follow_text_scale(ShellRuntime& runtime);
void set_text_size(ShellRuntime& runtime, std::optional<int> percent);
// Applies the zoom to the web view once it exists.
void apply_text_scale(ShellRuntime& runtime);

// visibility.cpp
// Hides the page while the window cannot be seen at all (covered, screen locked).
void follow_window_visibility(GtkWidget* window, WebKitWebView* view);
// Tells runtime.page_visibility when the view is mapped and unmapped.
void report_page_visibility(ShellRuntime& runtime);

// notifications.cpp
void send_notification(ShellRuntime& runtime, const std::string& id, const std::string& title, const std::string& body);

// page_events.cpp
void dispatch_page_event(ShellRuntime& runtime, const std::string& type, const nlohmann::json& detail);

}  // namespace quenzar
