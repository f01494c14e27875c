// The native CPU time of one round of widget requests: 20 web tiles with a generic JSON widget,
// each a loopback server of its own (answered by another thread, whose CPU time is left out),
// fetched by the program's widget engine (four at a time, values read and written the Italian way)
// against a bare libsoup client making the same 20 GET requests four at a time and reading their
// bodies whole. Figures are medians of several rounds; each round starts without open connections.
//
//   widget_bench [--rounds N] [--tiles N]

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "widgets/widget_engine.hpp"

namespace {

using namespace quenzar;

// Clock reading in milliseconds: 2 s and 500000 ns give 2000.5. It takes the clock as an argument
// so that the whole process and the servers' thread are read the same way and can be subtracted.
double cpu_ms(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The monotonic clock counts microseconds and is not moved by changes to the system time, so a
// difference of two readings is a true duration.
double wall_ms() {
    return static_cast<double>(g_get_monotonic_time()) / 1e3;
}

// Sorts its own copy, so the caller's figures keep their order. An even count averages the two
// middle values: 1, 2, 3, 10 gives 2.5. The list must hold at least one value.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The servers, on a thread and main context of their own.
class Servers {
public:
    // The constructor returns only once the thread has set `ready`, which is a local of the
    // constructor captured by reference. The ports, context, loop and CPU clock are written before
    // that flag, so the main thread can read them after the wait.
    explicit Servers(int count) {
        std::atomic<bool> ready{false};
        thread_ = std::thread([this, count, &ready] {
            context_ = g_main_context_new();
            // Pushed before the servers are made and listen, so that their sources attach to this
            // context and requests are answered on this thread rather than on the one being
            // measured.
            g_main_context_push_thread_default(context_);
            for (int i = 0; i < count; ++i) {
                SoupServer* server = soup_server_new(nullptr, nullptr);
                soup_server_add_handler(
                    server, nullptr,
                    [](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer) {
                        // Static, because SOUP_MEMORY_STATIC lets libsoup send the bytes without
                        // copying them. The length passed below leaves out the terminating zero.
                        static const char body[] =
                            R"({"data":{"queries":12345,"blocked":2345,"ratio":19.0,"items":[{"total":7}]}})";
                        soup_server_message_set_status(message, 200, nullptr);
                        soup_server_message_set_response(message, "application/json", SOUP_MEMORY_STATIC, body,
                                                         sizeof body - 1);
                    },
                    nullptr, nullptr);
                GError* error = nullptr;
                // Port 0 lets the system pick a free port for each server, which is why the port
                // is read back from the server's URIs.
                if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
                    std::fprintf(stderr, "cannot listen: %s\n", error->message);
                    std::exit(1);
                }
                GSList* uris = soup_server_get_uris(server);
                ports_.push_back(g_uri_get_port(static_cast<GUri*>(uris->data)));
                g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
                servers_.push_back(server);
            }
            // Must run on this thread, since pthread_self() names the caller, and before `ready`,
            // since measure reads this clock as soon as the constructor is done.
            pthread_getcpuclockid(pthread_self(), &cpu_clock_);
            loop_ = g_main_loop_new(context_, FALSE);
            ready = true;
            g_main_loop_run(loop_);
            // Reached when the destructor has stopped the loop. The servers are let go on their
            // own thread while its context still exists.
            for (auto* server : servers_) {
                soup_server_disconnect(server);
                g_object_unref(server);
            }
            g_main_loop_unref(loop_);
            g_main_context_pop_thread_default(context_);
            g_main_context_unref(context_);
        });
        while (!ready) std::this_thread::yield();
    }
    ~Servers() {
        // The quit runs inside the servers' context and is removed after one call. The join then
        // waits until the thread has released servers, loop and context, which are members of this
        // object.
        g_main_context_invoke(
            context_,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        thread_.join();
    }
    const std::vector<int>& ports() const { return ports_; }
    // The CPU time the servers' thread has used.
    double cpu() const { return cpu_ms(cpu_clock_); }

private:
    std::thread thread_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::vector<SoupServer*> servers_;
    // Entry i is the port of tile i. Filled before `ready` is set and not changed after.
    std::vector<int> ports_;
    // Clock of the servers' thread, to be read while that thread is still running.
    clockid_t cpu_clock_{};
};

// Both figures are in milliseconds.
struct Round {
    double cpu;  // the process's CPU time less the servers'
    double wall;
};

// Starts the round and turns the default main context until the round calls `done`. That call has
// to come from this context, because the flag is a plain local and each iteration blocks until
// there is something to do.
Round measure(const Servers& servers, const std::function<void(std::function<void()> done)>& round) {
    bool finished = false;
    // The process clock includes the servers' thread, so its time is taken off at both ends. With
    // 50 and 20 ms before, 80 and 35 ms after, the round cost 45 - 30 = 15 ms.
    const double cpu_before = cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - servers.cpu();
    const double wall_before = wall_ms();
    round([&finished] { finished = true; });
    while (!finished) g_main_context_iteration(nullptr, TRUE);
    return Round{cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - servers.cpu() - cpu_before, wall_ms() - wall_before};
}

// The program's round: the engine from the widgets to the last result handed to the page.
Round program_round(const Servers& servers) {
    // The counters and `done` are declared before the engine, whose callback refers to them, so
    // they are destroyed after it.
    std::size_t results = 0;
    std::size_t good = 0;
    std::function<void()> done;
    WidgetEngine engine(WidgetEngineOptions{.fetch = {.user_agent = "Quenzar-Dashboard/bench"},
                                            .batch_delay = std::chrono::milliseconds(0)},
                        {}, [&](nlohmann::json batch) {
                            for (const auto& result : batch) {
                                results += 1;
                                if (result["error"].is_null()) good += 1;
                            }
                            // Results may come in several batches, so they are added up until
                            // there is one for each tile.
                            if (results == servers.ports().size()) done();
                        });
    std::vector<WidgetTarget> targets;
    for (std::size_t i = 0; i < servers.ports().size(); ++i) {
        const std::string url = "http://127.0.0.1:" + std::to_string(servers.ports()[i]) + "/";
        nlohmann::json widget = {{"type", "customapi"},
                                 {"url", url + "stats"},
                                 {"mappings",
                                  {{{"field", "data.queries"}, {"format", "number"}},
                                   {{"field", "data.blocked"}, {"format", "number"}},
                                   {{"field", "data.ratio"}, {"format", "percent"}},
                                   {{"field", "data.items.0.total"}}}}};
        targets.push_back(WidgetTarget{"tile-" + std::to_string(i), url, "Servizio", std::move(widget)});
    }
    // `done` is set before the widgets are handed over, since the callback calls it at the last
    // result. The targets are moved away, so this round can be started once.
    const Round round = measure(servers, [&](std::function<void()> finished) {
        done = std::move(finished);
        engine.set_widgets(std::move(targets));
    });
    // A widget that failed would have cost less work than one that was read, so the figures would
    // not be comparable and the program stops.
    if (good != servers.ports().size()) {
        std::fprintf(stderr, "only %zu of %zu widgets read\n", good, servers.ports().size());
        std::exit(1);
    }
    return round;
}

// The floor: a bare libsoup session, GET and read the body, four at a time.
Round bare_round(const Servers& servers) {
    SoupSession* session = soup_session_new_with_options("max-conns-per-host", 4, nullptr);
    // Each start() sends one request and its completion calls start() again, so four first calls
    // keep up to four requests going. With 20 tiles, requests 0 to 3 go out first and whichever
    // ends first brings on number 4.
    struct State {
        SoupSession* session;
        const std::vector<int>* ports;
        std::size_t next = 0;
        std::size_t finished = 0;
        std::function<void()> done;
        void start() {
            // No tile is left: this chain ends here. With fewer than four tiles the surplus first
            // calls end here too.
            if (next >= ports->size()) return;
            const std::string url = "http://127.0.0.1:" + std::to_string((*ports)[next++]) + "/stats";
            SoupMessage* message = soup_message_new("GET", url.c_str());
            soup_session_send_and_read_async(
                session, message, G_PRIORITY_DEFAULT, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    auto* state = static_cast<State*>(data);
                    GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, nullptr);
                    if (body != nullptr) g_bytes_unref(body);
                    state->finished += 1;
                    // Only the last completion matches the count. The start() after it finds no
                    // tile left, and `state` is still alive because measure returns only after
                    // this callback has.
                    if (state->finished == state->ports->size()) state->done();
                    state->start();
                },
                this);
            // The session holds its own reference to the message while it is being sent.
            g_object_unref(message);
        }
    } state{session, &servers.ports(), 0, 0, {}};
    const Round round = measure(servers, [&](std::function<void()> finished) {
        state.done = std::move(finished);
        for (int i = 0; i < 4; ++i) state.start();
    });
    // Released after measure has returned, so closing the session is not part of the figures.
    g_object_unref(session);
    return round;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 21;
    int tiles = 20;
    // Options are read as pairs of name and value. An unknown name is skipped with its value, and
    // a last word without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--tiles") == 0) tiles = std::atoi(argv[i + 1]);
    }
    Servers servers(tiles);
    // One of each first, unmeasured: libraries warm up.
    program_round(servers);
    bare_round(servers);
    std::vector<double> program_cpu, program_wall, bare_cpu, bare_wall;
    // The two kinds of round alternate, so a slow change in the machine's load falls on both sets
    // of figures.
    for (int i = 0; i < rounds; ++i) {
        const Round program = program_round(servers);
        const Round bare = bare_round(servers);
        program_cpu.push_back(program.cpu);
        program_wall.push_back(program.wall);
        bare_cpu.push_back(bare.cpu);
        bare_wall.push_back(bare.wall);
    }
    // The lower bound of 0.001 ms keeps the division away from zero.
    const double ratio = median(program_cpu) / std::max(median(bare_cpu), 0.001);
    std::printf("one round of %d widget requests, 4 at a time (median of %d rounds)\n", tiles, rounds);
    std::printf("  program (engine, libsoup)   %.3f ms CPU   %.3f ms wall\n", median(program_cpu),
                median(program_wall));
    std::printf("  bare libsoup client         %.3f ms CPU   %.3f ms wall\n", median(bare_cpu), median(bare_wall));
    // The target is only reported: the exit code is 0 whether it is met or missed.
    std::printf("  ratio program / bare        %.2f x (target <= 1.5 x: %s)\n", ratio, ratio <= 1.5 ? "met" : "MISSED");
    return 0;
}
