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
#include "common/translation.hpp"
#include "monitor/monitor_handle.hpp"
#include "monitor/wifi_reader.hpp"
#include "search/calculator.hpp"
#include "shell/desktop_services.hpp"
#include "shell/shell.hpp"
#include "status/public_address.hpp"
#include "status/service_status.hpp"
#include "store/dashboard_store.hpp"
#include "store/settings_store.hpp"

namespace quenzar {

namespace {

constexpr int kStartupFailure = 101;
constexpr std::size_t kContextStackSize = 8u * 1024u * 1024u;
// A sample normally takes milliseconds; a file system that stopped answering must not
// freeze the window.
constexpr std::chrono::milliseconds kSampleLimit{2000};

[[noreturn]] void fail_startup(const char* message, const std::string& cause) {
    std::fprintf(stderr, "%s: %s\n", tr(message), cause.c_str());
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

constexpr const char* kUsage = translatable(
    "Uso: quenzar-dashboard [--toggle] [--help]\n"
    "\n"
    "Apre Quenzar Dashboard: i pulsanti di accesso rapido ad applicazioni, link web e documenti,\n"
    "con i pannelli delle risorse di sistema e della rete. Se è già aperta, ne mostra la finestra.\n"
    "\n"
    "  --toggle     mostra la finestra con la ricerca pronta, o la nasconde se è già davanti\n"
    "               (da associare a una scorciatoia da tastiera)\n"
    "  -h, --help   mostra questo aiuto ed esce\n");

bool asks_for_help(int argc, char** argv) {
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    }
    return false;
}

bool asks_to_toggle(int argc, char** argv) {
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        if (std::strcmp(argv[i], "--toggle") == 0) return true;
    }
    return false;
}

// "Resta attivo alla chiusura", read from the preferences at each close.
bool keeps_running(const Result<std::filesystem::path>& config_directory) {
    if (!config_directory) return false;
    auto settings = load_settings(config_directory.value());
    if (!settings || !settings.value().is_object()) return false;
    const auto found = settings.value().find("keepRunning");
    return found != settings.value().end() && found->is_boolean() && found->get<bool>();
}

// The language chosen in the preferences, for the messages from the start on.
void apply_chosen_language() {
    const auto directory = app_config_directory(process_environment(), kAppIdentifier);
    if (!directory) return;
    if (auto settings = load_settings(directory.value())) choose_message_language(chosen_language(settings.value()));
}

}  // namespace

void run(int argc, char** argv) {
    apply_chosen_language();
    // Answered here, before the single-instance hand-over, so a second start prints it too.
    if (asks_for_help(argc, argv)) {
        std::fputs(tr(kUsage), stdout);
        std::fflush(stdout);
        _exit(0);
    }
    const ShellProfile profile = shell_profile();

    // The monitor thread first, with its proof that it can sample the system.
    // The Wi-Fi reader works on the main loop; the monitor thread only tells it what to follow. A
    // test's statistics tree names links that are not this machine's: nothing to ask about them.
    auto created_monitor =
        create_monitor_handle(profile.stats_root, profile.stats_root == "/" ? std::make_shared<WifiReader>() : nullptr);
    if (!created_monitor)
        fail_startup(translatable("impossibile inizializzare il monitor di sistema"), created_monitor.error());
    const MonitorHandle monitor = std::move(created_monitor).value();

    // The shell and its own services.
    Shell shell;
    shell.request_at_start(asks_to_toggle(argc, argv), std::nullopt);
    shell.keep_running_when_closed(
        [] { return keeps_running(app_config_directory(process_environment(), kAppIdentifier)); });

    // The program's own commands, reached through the shell's command handler. Everything
    // here lives until the process exits.
    const DataDirectory data_directory = [] { return app_data_directory(process_environment(), kAppIdentifier); };
    const auto seen_dashboard = std::make_shared<SeenStamp>();
    CommandServices services;
    services.data_directory = data_directory;
    services.config_directory = [] { return app_config_directory(process_environment(), kAppIdentifier); };
    services.seen_dashboard = seen_dashboard;
    services.system_stats = [&monitor](const Responder& reply) {
        request_system_stats(monitor, kSampleLimit, [reply](Result<std::string> sample) {
            post_to_main_thread([reply, sample = std::move(sample)]() mutable { reply(std::move(sample)); });
        });
    };
    services.processes = std::make_shared<ProcessWatch>(profile.stats_root, ::getuid());
    services.launch_context = new_launch_context;
    services.applications = std::make_shared<ApplicationList>(make_theme_icon_renderer, post_to_main_thread);
    services.applications->follow_icon_theme(current_icon_theme);
    services.icons = make_theme_icon_renderer;
    services.post = post_to_main_thread;
    services.dropped_uris = [&shell] { return shell.take_dropped_uris(); };
    services.color_scheme = [&shell](const Responder& reply) { shell.request_color_scheme(reply); };
    services.text_size = [&shell](std::optional<int> percent) { shell.set_text_size(percent); };
    services.choose_file = [&shell](FileUse use, const nlohmann::json& args, const Responder& reply) {
        shell.choose_file(use, args, reply);
    };
    services.open_url = [&shell](const std::string& url, const Responder& reply) { shell.open_url(url, reply); };
    services.open_path = [&shell](const std::string& path, const Responder& reply) { shell.open_path(path, reply); };

    // The web tiles' services: checked on the main loop while the page can be seen (and, for the
    // alerts, now and then while it cannot); results reach the page as an event.
    ServiceStatusOptions status_options;
    status_options.user_agent = status_user_agent(QUENZAR_VERSION);
    if (profile.status_interval) {
        status_options.schedule.visible_interval = *profile.status_interval;
        status_options.schedule.hidden_interval = *profile.status_interval * 5;
    }
    // Every check and machine read is kept in the history, saved now and then.
    const std::filesystem::path history_file =
        std::filesystem::path(g_get_user_state_dir()) / kAppIdentifier / "history.bin";
    services.history = std::make_shared<HistoryStore>(HistoryStore::load(history_file));
    const std::shared_ptr<HistoryStore> history = services.history;
    g_timeout_add_seconds_full(
        G_PRIORITY_LOW, 300,
        [](gpointer data) -> gboolean {
            auto* saved = static_cast<std::pair<std::shared_ptr<HistoryStore>, std::filesystem::path>*>(data);
            if (saved->first->take_changed()) (void)saved->first->save(saved->second);
            return G_SOURCE_CONTINUE;
        },
        new std::pair<std::shared_ptr<HistoryStore>, std::filesystem::path>(services.history, history_file),
        [](gpointer data) {
            delete static_cast<std::pair<std::shared_ptr<HistoryStore>, std::filesystem::path>*>(data);
        });
    services.service_status = std::make_shared<ServiceStatus>(
        std::move(status_options),
        [&shell, history = services.history](nlohmann::json results) {
            history->record_results(results);
            history->add_availability(results, g_get_real_time() / G_USEC_PER_SEC);
            shell.send_page_event("quenzar:service-status", nlohmann::json{{"results", std::move(results)}});
        },
        [&shell](const StatusAlert& alert) { shell.show_notification(alert.id, alert.title, alert.body); });
    services.public_address = [agent = status_user_agent(QUENZAR_VERSION)](
                                  const std::string& service, std::function<void(Result<std::string>)> done) {
        fetch_public_address(service, agent, std::move(done));
    };
    // The widgets of the web tiles: fetched on the main loop while the page can be seen; their keys
    // in the desktop keyring (or an owner-only file in the preferences folder).
    services.secrets = std::make_shared<SecretStore>(services.config_directory);
    services.widgets = std::make_shared<WidgetEngine>(
        WidgetEngineOptions{.fetch = {.user_agent = status_user_agent(QUENZAR_VERSION)}},
        [secrets = services.secrets](const std::string& id) -> std::optional<LentSecret> {
            auto secret = secrets->lookup(id);
            if (!secret) return std::nullopt;
            return LentSecret{std::move(secret->value), std::move(secret->origin)};
        },
        [&shell](nlohmann::json results) {
            shell.send_page_event("quenzar:widget-values", nlohmann::json{{"results", std::move(results)}});
        });
    // The home lab's machines: read every few seconds while the page can be seen, never while hidden.
    services.machines = std::make_shared<MachineService>(
        HttpMachineReaderOptions{.user_agent = status_user_agent(QUENZAR_VERSION)},
        [&shell, history = services.history](nlohmann::json results) {
            history->record_results(results);
            history->add_availability(results, g_get_real_time() / G_USEC_PER_SEC);
            shell.send_page_event("quenzar:machine-status", nlohmann::json{{"results", std::move(results)}});
        });
    shell.follow_page_visibility(
        [status = services.service_status, widgets = services.widgets, machines = services.machines](bool visible) {
            status->set_visible(visible);
            widgets->set_visible(visible);
            machines->watch().set_visible(visible);
        });
    services.site_icons =
        std::make_shared<SiteIconFetcher>(SiteIconOptions{.user_agent = status_user_agent(QUENZAR_VERSION)});
    services.file_icons = std::make_shared<FileTypeIcons>(make_theme_icon_renderer);
    // Loaded on its own thread at the first question, away from the first paint.
    const auto calculator = std::make_shared<search::Calculator>();
    services.calculate = [calculator](const std::string& query, std::function<void(search::Answer)> done) {
        calculator->calculate(query, std::move(done));
    };
    // The application context: the product's names for the page, then the window.
    const AppContext context = obtain_app_context();
    services.product = {.name = std::string(context.identity.product_name),
                        .version = std::string(context.identity.version),
                        .identifier = std::string(context.identity.identifier)};
    const auto bridge = std::make_shared<CommandBridge>(std::move(services));
    shell.set_commands([bridge](std::string_view command) { return bridge->find(command); });

    // Changes to dashboard.json by other programs (a sync engine, an editor) reach the page as an
    // event; the commands' own saves do not.
    shell.watch_file(WatchedFile{
        .paths = dashboard_paths(data_directory),
        .changed_outside = [data_directory,
                            seen_dashboard] { return changed_since_seen(data_directory, *seen_dashboard); },
        .page_event = "quenzar:dashboard-changed",
    });

    // The window and the event loop.
    if (Status status = shell.run(context, profile); !status) {
        fail_startup(translatable("errore durante l'avvio di Quenzar Dashboard"), status.error());
    }
    // The page saved every change as it was made; the monitor thread ends with the process.
    if (history->take_changed()) (void)history->save(history_file);
    std::fflush(stdout);
    _exit(0);
}

}  // namespace quenzar
