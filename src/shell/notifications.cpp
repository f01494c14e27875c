// Desktop notifications through the platform's service (GNotification on the application's
// registration on the session bus). The automation build also writes them to a file for tests.

#include <cstdio>

#include "shell/shell_runtime.hpp"

namespace quenzar {

namespace {

void record(const std::filesystem::path& file, const std::string& id, const std::string& title,
            const std::string& body) {
    const std::string line = nlohmann::json{{"id", id}, {"title", title}, {"body", body}}.dump(
                                 -1, ' ', false, nlohmann::json::error_handler_t::replace) +
                             "\n";
    if (FILE* out = std::fopen(file.c_str(), "a")) {
        std::fwrite(line.data(), 1, line.size(), out);
        std::fclose(out);
    }
}

}  // namespace

void send_notification(ShellRuntime& runtime, const std::string& id, const std::string& title,
                       const std::string& body) {
    if (runtime.profile.notifications_file) record(*runtime.profile.notifications_file, id, title, body);
    if (runtime.application == nullptr) return;
    GNotification* notification = g_notification_new(title.c_str());
    if (!body.empty()) g_notification_set_body(notification, body.c_str());
    // Without a default action a click activates the application, which presents the window.
    g_application_send_notification(G_APPLICATION(runtime.application), id.c_str(), notification);
    g_object_unref(notification);
}

}  // namespace quenzar
