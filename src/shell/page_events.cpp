// Starts the watches registered with the shell: each tells the page through an event on its
// window.

#include <string>

#include "shell/file_watch.hpp"
#include "shell/shell_runtime.hpp"

namespace quenzar {

void start_file_watches(ShellRuntime& runtime) {
    for (const auto& file : runtime.watched_files) {
        // Writing the event name as JSON keeps it one string literal: a name a"b becomes "a\"b"
        // and cannot end the literal early. The finished script is captured by value because this
        // loop's locals are gone when a change is reported.
        const std::string script =
            "window.dispatchEvent(new CustomEvent(" + nlohmann::json(file.page_event).dump() + "));";
        runtime.file_watchers.push_back(
            std::make_unique<FileWatcher>(file.paths, file.changed_outside, [&runtime, script] {
                // The view is read from the runtime at each report, so a change reported while
                // there is no view does nothing.
                if (runtime.view == nullptr) return;
                webkit_web_view_evaluate_javascript(runtime.view, script.c_str(), static_cast<gssize>(script.size()),
                                                    nullptr, nullptr, nullptr, nullptr, nullptr);
            }));
    }
}

void dispatch_page_event(ShellRuntime& runtime, const std::string& type, const nlohmann::json& detail) {
    if (runtime.view == nullptr) return;
    // With the replace handler, invalid UTF-8 becomes U+FFFD; the default handler would throw.
    const auto json = [](const nlohmann::json& value) {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    const std::string script =
        "window.dispatchEvent(new CustomEvent(" + json(type) + ", { detail: " + json(detail) + " }));";
    webkit_web_view_evaluate_javascript(runtime.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

}  // namespace quenzar
