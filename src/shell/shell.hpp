#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/app_context.hpp"
#include "app/app_state.hpp"
#include "app/command_bridge.hpp"
#include "common/result.hpp"
#include "shell/shell_profile.hpp"

namespace quenzar {

struct ShellRuntime;

// The web-view application shell: one GTK window whose web view shows the embedded page,
// the page bridge with its permission check, shared state, the file dialog and the opener.
class Shell {
public:
    Shell();
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Shared application state; lives as long as the process.
    AppState& state();

    void register_file_dialog();
    void register_opener();
    void set_command_handler(std::shared_ptr<const CommandBridge> bridge);

    // The URIs dragged onto the window from another program, handed over once: the web view keeps
    // the paths of dropped files from the page.
    std::vector<std::string> take_dropped_uris();

    // Creates the window and runs the event loop until it is closed. Returns an error text
    // when the application cannot be built (for example, no display).
    Status run(const AppContext& context, const ShellProfile& profile);

private:
    std::unique_ptr<ShellRuntime> runtime_;
};

// Runs `task` on the main thread's event loop; safe to call from any thread.
void post_to_main_thread(std::function<void()> task);

}  // namespace quenzar
