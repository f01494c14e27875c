#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_reply.hpp"
#include "common/command_table.hpp"
#include "common/file_use.hpp"
#include "common/result.hpp"
#include "shell/shell_context.hpp"
#include "shell/shell_profile.hpp"

namespace quenzar {

struct ShellRuntime;

// A file the program keeps that other programs may change too (a sync engine, an editor).
struct WatchedFile {
    // The file's names: its own and, for a symbolic link, the file it leads to. Their folders
    // are watched, so a file renamed over one of them counts as a change.
    std::vector<std::filesystem::path> paths;
    // Asked on the main thread once changes have settled: whether the file is no longer as the
    // program itself last left it. The program's own saves therefore tell the page nothing.
    std::function<bool()> changed_outside;
    // Then dispatched on the page's window as an event of this type.
    std::string page_event;
};

// The web-view application shell: one GTK window whose web view shows the embedded page, the
// page bridge that runs the page's requests from the command table it is given, the file
// dialogs and the opener.
class Shell {
public:
    Shell();
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // The page's commands; a name it does not find is answered as unknown or refused.
    void set_commands(CommandLookup commands);
    void watch_file(WatchedFile file);

    // The URIs dragged onto the window from another program, handed over once: the web view keeps
    // the paths of dropped files from the page.
    std::vector<std::string> take_dropped_uris();

    // Told on the main thread whether the page can be seen: false while the window is minimised,
    // on another workspace, entirely covered or behind a locked screen.
    void follow_page_visibility(std::function<void(bool visible)> listener);
    // Dispatches a CustomEvent of `type` with `detail` on the page's window (main thread).
    void send_page_event(const std::string& type, const nlohmann::json& detail);
    // A desktop notification through the platform's service; a later one with the same `id`
    // replaces it. Main thread; nothing happens without a notification service.
    void show_notification(const std::string& id, const std::string& title, const std::string& body);
    // Answers with the desktop's colour scheme as a JSON string, "dark" or "light".
    void request_color_scheme(const Responder& reply);
    // The page's text size in percent of the normal one; none follows the desktop's text scaling.
    void set_text_size(std::optional<int> percent);
    // The desktop's file chooser with the page's `options` (the open dialog for a read, the save
    // dialog for a write), answering with the chosen path, or null. The choice is kept for the
    // commands that act on a chosen file, for that use only and once.
    void choose_file(FileUse use, const nlohmann::json& args, const Responder& reply);
    // Opens a web, mail or phone address, or a file, with the desktop's default handler.
    void open_url(const std::string& url, const Responder& reply);
    void open_path(const std::string& path, const Responder& reply);
    // What this start was asked for on its command line: `toggle` shows the window with the
    // launcher focused (or hides it when in front), `launcher_query` shows it with the launcher
    // holding the text. A running instance does it instead when there is one.
    void request_at_start(bool toggle, std::optional<std::string> launcher_query);
    // Whether closing the window hides it, the program and its page staying ready for the next
    // summon; asked at each close.
    void keep_running_when_closed(std::function<bool()> asked);

    // Creates the window and runs the event loop until it is closed. Returns an error text
    // when the application cannot be built (for example, no display).
    Status run(const AppContext& context, const ShellProfile& profile);

private:
    std::unique_ptr<ShellRuntime> runtime_;
};

// Runs `task` on the main thread's event loop; safe to call from any thread.
void post_to_main_thread(std::function<void()> task);

}  // namespace quenzar
