#include "app/run.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "app/app_context.hpp"
#include "app/command_bridge.hpp"
#include "app/data_directory.hpp"
#include "monitor/monitor_handle.hpp"
#include "shell/desktop_services.hpp"
#include "shell/shell.hpp"

namespace quenzar {

namespace {

constexpr int kStartupFailure = 101;
constexpr std::size_t kContextStackSize = 8u * 1024u * 1024u;
// A sample normally takes milliseconds; a file system that stopped answering must not
// freeze the window.
constexpr std::chrono::milliseconds kSampleLimit{2000};

[[noreturn]] void fail_startup(const char* message, const std::string& cause) {
    std::fprintf(stderr, "%s: %s\n", message, cause.c_str());
    std::fflush(stderr);
    _exit(kStartupFailure);
}

// The context is built on a thread of its own with a generous stack, and joined before use.
AppContext obtain_app_context() {
    struct Job {
        std::optional<AppContext> context;
    } job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextStackSize);
    pthread_t thread;
    const int error = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            auto* job = static_cast<Job*>(data);
            try {
                job->context = build_app_context();
            } catch (...) {
                std::fputs("the generated application context failed during its creation\n", stderr);
                std::fflush(stderr);
                _exit(kStartupFailure);
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (error != 0) fail_startup("unable to create thread with 8MiB stack", std::strerror(error));
    pthread_join(thread, nullptr);
    return *job.context;
}

}  // namespace

void run() {
    const ShellProfile profile = shell_profile();

    // 1. The monitor thread, and its proof that it can sample the system.
    auto monitor = create_monitor_handle(profile.stats_root);
    if (!monitor) fail_startup("impossibile inizializzare il monitor di sistema", monitor.error());

    // 2-5. The shell, its shared state and its services.
    Shell shell;
    const AppState& state = shell.state();
    shell.state().manage(std::move(monitor).value());
    shell.register_file_dialog();
    shell.register_opener();

    // 6. The program's own commands.
    CommandServices services;
    services.data_directory = [] { return app_data_directory(process_environment(), kAppIdentifier); };
    services.system_stats = [&state](Responder reply) {
        request_system_stats(state.get<MonitorHandle>(), kSampleLimit, [reply](Result<std::string> sample) {
            post_to_main_thread([reply, sample = std::move(sample)]() mutable { reply(std::move(sample)); });
        });
    };
    services.launch_context = new_launch_context;
    services.applications = std::make_shared<ApplicationList>(make_theme_icon_renderer, post_to_main_thread);
    services.applications->follow_icon_theme(current_icon_theme);
    services.icons = make_theme_icon_renderer;
    services.dropped_uris = [&shell] { return shell.take_dropped_uris(); };
    shell.set_command_handler(std::make_shared<CommandBridge>(std::move(services)));

    // 7-8. The application context, then the window and the event loop.
    const AppContext context = obtain_app_context();

    if (Status status = shell.run(context, profile); !status) {
        fail_startup("errore durante l'avvio di Quenzar Dashboard", status.error());
    }
    // 9. The page saved every change as it was made; the monitor thread ends with the process.
    std::fflush(stdout);
    _exit(0);
}

}  // namespace quenzar
