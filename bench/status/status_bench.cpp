// The native CPU time of one round of service checks: 200 web tiles, each a loopback server of its
// own (answered by another thread, whose CPU time is left out), checked by the program's scheduler
// and libsoup probe, four at a time. The baseline is the floor of the same work: the same 200 HEAD
// requests, four at a time, by a bare GIO client that connects, writes the request, reads up to the
// end of the headers and closes. Figures are medians of several rounds; each round starts without
// open connections, as a round a minute after the last one does.
//
//   status_bench [--rounds N] [--tiles N]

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

#include "status/check_scheduler.hpp"
#include "status/glib_clock.hpp"
#include "status/http_probe.hpp"

namespace {

using namespace quenzar;

double cpu_ms(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double wall_ms() {
    return static_cast<double>(g_get_monotonic_time()) / 1e3;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The servers, on a thread and main context of their own.
class Servers {
public:
    explicit Servers(int count) {
        std::atomic<bool> ready{false};
        thread_ = std::thread([this, count, &ready] {
            context_ = g_main_context_new();
            g_main_context_push_thread_default(context_);
            for (int i = 0; i < count; ++i) {
                SoupServer* server = soup_server_new(nullptr, nullptr);
                soup_server_add_handler(
                    server, nullptr,
                    [](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer) {
                        soup_server_message_set_status(message, 200, nullptr);
                    },
                    nullptr, nullptr);
                GError* error = nullptr;
                if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
                    std::fprintf(stderr, "cannot listen: %s\n", error->message);
                    std::exit(1);
                }
                GSList* uris = soup_server_get_uris(server);
                ports_.push_back(g_uri_get_port(static_cast<GUri*>(uris->data)));
                g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
                servers_.push_back(server);
            }
            pthread_getcpuclockid(pthread_self(), &cpu_clock_);
            loop_ = g_main_loop_new(context_, FALSE);
            ready = true;
            g_main_loop_run(loop_);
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
    std::vector<int> ports_;
    clockid_t cpu_clock_{};
};

struct Round {
    double cpu;  // the process's CPU time less the servers'
    double wall;
};

Round measure(const Servers& servers, const std::function<void(std::function<void()> done)>& round) {
    bool finished = false;
    const double cpu_before = cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - servers.cpu();
    const double wall_before = wall_ms();
    round([&finished] { finished = true; });
    while (!finished) g_main_context_iteration(nullptr, TRUE);
    return Round{cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - servers.cpu() - cpu_before, wall_ms() - wall_before};
}

// The program's own round: the scheduler over the libsoup probe, from the targets to the last result.
Round program_round(const Servers& servers) {
    HttpProbeOptions options;
    options.user_agent = "Quenzar-Dashboard/bench";
    HttpProbe probe(options);
    GlibClock clock;
    std::size_t answers = 0;
    std::size_t up = 0;
    std::function<void()> done;
    // Four at a time like the floor (the program would run more, each server being its own host).
    ScheduleOptions schedule;
    schedule.max_in_flight = 4;
    schedule.in_flight_cap = 4;
    CheckScheduler scheduler(
        probe, clock, schedule,
        [&](const CheckTarget&, const CheckResult& result) {
            answers += 1;
            if (result.state == ServiceState::up) up += 1;
            if (answers == servers.ports().size()) done();
        },
        [] { return 0.5; });
    std::vector<CheckTarget> targets;
    for (std::size_t i = 0; i < servers.ports().size(); ++i) {
        const std::string url = "http://127.0.0.1:" + std::to_string(servers.ports()[i]) + "/";
        targets.push_back(CheckTarget{"tile-" + std::to_string(i), url, "Servizio " + std::to_string(i)});
    }
    const Round round = measure(servers, [&](std::function<void()> finished) {
        done = std::move(finished);
        scheduler.set_visible(true);
        scheduler.set_targets(std::move(targets));
    });
    if (up != servers.ports().size()) {
        std::fprintf(stderr, "only %zu of %zu services answered\n", up, servers.ports().size());
        std::exit(1);
    }
    return round;
}

// The floor: connect, HEAD, read to the end of the headers, close; four at a time.
struct BareRound {
    GSocketClient* client = g_socket_client_new();
    const std::vector<int>* ports = nullptr;
    std::size_t next = 0;
    std::size_t finished = 0;
    std::function<void()> done;

    struct Request {
        BareRound* round = nullptr;
        int port = 0;
        GSocketConnection* connection = nullptr;
        std::string request;
        std::string received;
        char buffer[1024];
    };

    ~BareRound() { g_object_unref(client); }

    void start_next() {
        if (next >= ports->size()) return;
        auto* request = new Request;
        request->round = this;
        request->port = (*ports)[next++];
        request->request = "HEAD / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(request->port) +
                           "\r\nUser-Agent: bare\r\nConnection: close\r\n\r\n";
        g_socket_client_connect_to_host_async(client, "127.0.0.1", static_cast<guint16>(request->port), nullptr,
                                              on_connected, request);
    }
    static void end(Request* request) {
        BareRound* round = request->round;
        if (request->connection != nullptr) {
            g_io_stream_close(G_IO_STREAM(request->connection), nullptr, nullptr);
            g_object_unref(request->connection);
        }
        delete request;
        round->finished += 1;
        if (round->finished == round->ports->size())
            round->done();
        else
            round->start_next();
    }
    static void on_connected(GObject* source, GAsyncResult* result, gpointer data) {
        auto* request = static_cast<Request*>(data);
        request->connection = g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(source), result, nullptr);
        if (request->connection == nullptr) return end(request);
        g_output_stream_write_all_async(g_io_stream_get_output_stream(G_IO_STREAM(request->connection)),
                                        request->request.data(), request->request.size(), G_PRIORITY_DEFAULT, nullptr,
                                        on_written, request);
    }
    static void read_more(Request* request) {
        g_input_stream_read_async(g_io_stream_get_input_stream(G_IO_STREAM(request->connection)), request->buffer,
                                  sizeof request->buffer, G_PRIORITY_DEFAULT, nullptr, on_read, request);
    }
    static void on_written(GObject* source, GAsyncResult* result, gpointer data) {
        auto* request = static_cast<Request*>(data);
        if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, nullptr)) return end(request);
        read_more(request);
    }
    static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
        auto* request = static_cast<Request*>(data);
        const gssize read = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
        if (read <= 0) return end(request);
        request->received.append(request->buffer, static_cast<std::size_t>(read));
        if (request->received.find("\r\n\r\n") != std::string::npos) return end(request);
        read_more(request);
    }
};

Round bare_round(const Servers& servers) {
    BareRound bare;
    bare.ports = &servers.ports();
    return measure(servers, [&](std::function<void()> finished) {
        bare.done = std::move(finished);
        for (int i = 0; i < 4; ++i) bare.start_next();
    });
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 15;
    int tiles = 200;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--tiles") == 0) tiles = std::max(1, std::atoi(argv[i + 1]));
    }
    Servers servers(tiles);
    // One round of each first, unmeasured: the libraries' first use (types, the resolver).
    program_round(servers);
    bare_round(servers);
    std::vector<double> program_cpu, program_wall, bare_cpu, bare_wall;
    for (int i = 0; i < rounds; ++i) {
        // Alternated, so that the machine's mood weighs on both alike.
        const Round program = program_round(servers);
        const Round bare = bare_round(servers);
        program_cpu.push_back(program.cpu);
        program_wall.push_back(program.wall);
        bare_cpu.push_back(bare.cpu);
        bare_wall.push_back(bare.wall);
    }
    const double program = median(program_cpu);
    const double bare = median(bare_cpu);
    std::printf("one round of %d service checks, 4 at a time, against loopback servers (median of %d rounds)\n", tiles,
                rounds);
    std::printf("  program (scheduler + libsoup)  CPU %7.2f ms  (%.1f us a check)  wall %7.2f ms\n", program,
                program * 1000.0 / tiles, median(program_wall));
    std::printf("  bare GIO client (baseline)     CPU %7.2f ms  (%.1f us a check)  wall %7.2f ms\n", bare,
                bare * 1000.0 / tiles, median(bare_wall));
    std::printf("  ratio program / baseline       %.2f x\n", program / bare);
    std::printf("  a round a minute: %.4f %% of one core while the window is visible\n", program / 60000.0 * 100.0);
    return 0;
}
