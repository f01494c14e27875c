// The dashboard's search provider for the desktop's own search (GNOME Shell, KRunner): a small
// program of its own, started by the session bus when the desktop first asks, so that answering
// never starts the window or the web view. It ends after a while without questions.

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>

#include "app/app_context.hpp"
#include "app/data_directory.hpp"
#include "common/translation.hpp"
#include "search/calculator.hpp"
#include "search/desktop_actions.hpp"
#include "search/search_bus.hpp"

namespace {

constexpr guint kIdleSeconds = 60;
// How long a query waits for the calculator: the desktop's search waits for nobody.
constexpr std::chrono::milliseconds kAnswerWait{40};

struct Provider {
    GMainLoop* loop = nullptr;
    quenzar::search::SearchService* service = nullptr;
    guint idle = 0;
    int status = EXIT_SUCCESS;
};

void restart_idle_timer(Provider& provider) {
    if (provider.idle != 0) g_source_remove(provider.idle);
    provider.idle = g_timeout_add_seconds(
        kIdleSeconds,
        [](gpointer data) {
            auto& provider = *static_cast<Provider*>(data);
            provider.idle = 0;
            g_main_loop_quit(provider.loop);
            return G_SOURCE_REMOVE;
        },
        &provider);
}

void on_bus(GDBusConnection* connection, const gchar*, gpointer data) {
    auto& provider = *static_cast<Provider*>(data);
    GError* error = nullptr;
    if (!quenzar::search::export_search_objects(
            connection, *provider.service, [&provider] { restart_idle_timer(provider); }, &error)) {
        g_printerr("%s\n", error->message);
        g_error_free(error);
        provider.status = EXIT_FAILURE;
        g_main_loop_quit(provider.loop);
    }
}

void on_name_lost(GDBusConnection*, const gchar* name, gpointer data) {
    // Another copy answers already, or the bus went away.
    auto& provider = *static_cast<Provider*>(data);
    g_printerr("the name %s is not ours\n", name);
    provider.status = EXIT_FAILURE;
    g_main_loop_quit(provider.loop);
}

}  // namespace

int main() {
    quenzar::start_program_translations(QUENZAR_LOCALE_DIR);
    const quenzar::DataDirectory data_directory = [] {
        return quenzar::app_data_directory(quenzar::process_environment(), quenzar::kAppIdentifier);
    };
    // The calculator loads on its own thread at the first query that may be a sum, so that the
    // first answers do not share the processor with it; those answer without it until it is ready.
    quenzar::search::Calculator calculator;
    auto actions = quenzar::search::desktop_actions();
    actions.calculate = [&calculator](const std::string& query) {
        return calculator.calculate_within(query, kAnswerWait);
    };
    quenzar::search::SearchService service(data_directory, std::move(actions));
    Provider provider;
    provider.loop = g_main_loop_new(nullptr, FALSE);
    provider.service = &service;
    restart_idle_timer(provider);
    const guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, quenzar::search::search_bus_name,
                                       G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, nullptr, on_name_lost, &provider, nullptr);
    g_main_loop_run(provider.loop);
    g_bus_unown_name(owner);
    g_main_loop_unref(provider.loop);
    return provider.status;
}
