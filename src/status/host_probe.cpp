/*
 * Checks a host without HTTP, by a connection, an ICMP echo or a name lookup, and routes each
 * address to this probe or to the web one. start puts a check in checks_, arms its time limit and
 * begins the asynchronous work; whichever ends first calls finish, which takes the check out of
 * the map and reports. Callbacks carry weak references, so erasing the map's entry is all that
 * cancelling takes. SplitProbe gives out its own ids and keeps, for each, the chosen probe and
 * that probe's id.
 */
#include "status/host_probe.hpp"

#include <glib-unix.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "common/glib_ptr.hpp"
#include "common/unique_fd.hpp"
#include "status/http_probe.hpp"

namespace quenzar {

namespace {

// The addresses a lookup found.
using AddressList = GLibPtr<GList, g_resolver_free_addresses>;

constexpr const char* kUnknownHost = translatable("Nome host sconosciuto");

struct Parsed {
    std::string scheme;
    std::string host;
    int port = -1;
};

// Gives nothing for an address that is not a host check, web addresses included, which is how
// is_host_check tells them apart. A port on ping or dns is accepted and not used.
std::optional<Parsed> parse(const std::string& url) {
    const GUriPtr uri(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!uri) return std::nullopt;
    Parsed parsed;
    const char* scheme = g_uri_get_scheme(uri.get());
    const char* host = g_uri_get_host(uri.get());
    if (scheme != nullptr) parsed.scheme = scheme;
    if (host != nullptr) parsed.host = host;
    parsed.port = g_uri_get_port(uri.get());
    if (parsed.host.empty()) return std::nullopt;
    // The port is -1 when the address has none, so tcp must name one. The upper bound keeps the
    // later cast to guint16 exact.
    if (parsed.scheme == "tcp" && (parsed.port <= 0 || parsed.port > 65535)) return std::nullopt;
    if (parsed.scheme != "tcp" && parsed.scheme != "ping" && parsed.scheme != "dns") return std::nullopt;
    return parsed;
}

}  // namespace

bool is_host_check(const std::string& url) {
    return parse(url).has_value();
}

struct HostProbe::Check {
    HostProbe* probe = nullptr;
    ProbeId id = 0;
    Done done;
    // From the monotonic clock, so a change of the system time does not alter the elapsed time.
    gint64 started_us = 0;
    GCancellable* cancellable = g_cancellable_new();
    GSource* limit = nullptr;
    bool timed_out = false;
    std::string note;  // said with the result (a ping done another way)
    UniqueFd icmp;
    GSource* reply = nullptr;
    // Destroying the check is what stops it. Cancelled operations still call back later, where
    // they find the weak pointer empty and free their ticket. The body runs before the members are
    // destroyed, so the reply's watch is gone before `icmp` is.
    ~Check() {
        g_cancellable_cancel(cancellable);
        if (limit != nullptr) {
            g_source_destroy(limit);
            g_source_unref(limit);
        }
        if (reply != nullptr) {
            g_source_destroy(reply);
            g_source_unref(reply);
        }
        g_object_unref(cancellable);
    }
    std::chrono::milliseconds elapsed() const {
        return std::chrono::milliseconds((g_get_monotonic_time() - started_us) / 1000);
    }
};

namespace {

// The check's callbacks hold it weakly: a cancelled check is simply gone.
struct Ticket {
    std::weak_ptr<HostProbe::Check> check;
};

// Rounded up to whole seconds: 1500 ms is shown as 2 s.
std::string timeout_text(std::chrono::milliseconds limit) {
    return tr("Nessuna risposta entro {}", std::to_string((limit.count() + 999) / 1000) + " s");
}

}  // namespace

HostProbe::HostProbe(HostProbeOptions options) : options_(options) {}

HostProbe::~HostProbe() {
    checks_.clear();
}

ServiceProbe::ProbeId HostProbe::start(const std::string& url, Done done) {
    const ProbeId id = next_id_++;
    auto check = std::make_shared<Check>();
    check->probe = this;
    check->id = id;
    check->done = std::move(done);
    check->started_us = g_get_monotonic_time();
    // The check goes into the map before any work begins: the callbacks hold it only weakly, and
    // without this entry it would be gone when start returns.
    checks_.emplace(id, check);
    check->limit = g_timeout_source_new(static_cast<guint>(options_.limit.count()));
    g_source_set_callback(
        check->limit,
        [](gpointer data) -> gboolean {
            auto* ticket = static_cast<Ticket*>(data);
            if (auto alive = ticket->check.lock()) {
                alive->timed_out = true;
                // The source ends by its return value, so its reference is given back here and the
                // pointer cleared; otherwise the destructor would release it again.
                g_source_unref(alive->limit);
                alive->limit = nullptr;
                ProbeOutcome outcome;
                outcome.error = timeout_text(alive->probe->options_.limit);
                outcome.elapsed = alive->elapsed();
                alive->probe->finish(*alive, std::move(outcome));
            }
            return G_SOURCE_REMOVE;
        },
        new Ticket{check}, [](gpointer data) { delete static_cast<Ticket*>(data); });
    g_source_attach(check->limit, g_main_context_get_thread_default());

    auto parsed = parse(url);
    if (!parsed) {
        // Answered later, as every check is.
        GSource* idle = g_idle_source_new();
        g_source_set_callback(
            idle,
            [](gpointer data) -> gboolean {
                if (auto alive = static_cast<Ticket*>(data)->check.lock()) {
                    ProbeOutcome outcome;
                    outcome.error = tr("Indirizzo non valido");
                    alive->probe->finish(*alive, std::move(outcome));
                }
                return G_SOURCE_REMOVE;
            },
            new Ticket{check}, [](gpointer data) { delete static_cast<Ticket*>(data); });
        g_source_attach(idle, g_main_context_get_thread_default());
        // The context keeps its own reference. The check does not know this source, so after a
        // cancel it still fires once and finds nothing to do.
        g_source_unref(idle);
    } else if (parsed->scheme == "tcp") {
        connect(check, parsed->host, parsed->port);
    } else if (parsed->scheme == "ping") {
        ping(check, parsed->host);
    } else {
        // Only dns is left here. The lookup itself is the check, and nothing is sent to the
        // addresses found.
        const GObjectPtr<GResolver> resolver(g_resolver_get_default());
        g_resolver_lookup_by_name_async(
            resolver.get(), parsed->host.c_str(), check->cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
                GError* raw_error = nullptr;
                // Collected even for a cancelled check, so that the addresses or the error are
                // freed.
                const AddressList addresses(g_resolver_lookup_by_name_finish(G_RESOLVER(source), result, &raw_error));
                const GErrorPtr error(raw_error);
                auto alive = ticket->check.lock();
                if (alive) {
                    ProbeOutcome outcome;
                    outcome.reached = addresses != nullptr;
                    if (!outcome.reached) outcome.error = tr(kUnknownHost);
                    outcome.elapsed = alive->elapsed();
                    alive->probe->finish(*alive, std::move(outcome));
                }
            },
            new Ticket{check});
    }
    return id;
}

void HostProbe::connect(const std::shared_ptr<Check>& check, const std::string& host, int port) {
    GSocketClient* client = g_socket_client_new();
    // Whole seconds, rounded up, so that the client does not give up before the check's own limit:
    // 2500 ms becomes 3 s.
    g_socket_client_set_timeout(client, static_cast<guint>((options_.limit.count() + 999) / 1000));
    g_socket_client_connect_to_host_async(
        client, host.c_str(), static_cast<guint16>(port), check->cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
            GError* raw_error = nullptr;
            const GObjectPtr<GSocketConnection> connection(
                g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(source), result, &raw_error));
            const GErrorPtr error(raw_error);
            if (connection) g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
            // The client was handed to this answer.
            g_object_unref(source);
            auto alive = ticket->check.lock();
            if (alive) {
                ProbeOutcome outcome;
                outcome.reached = connection != nullptr;
                if (!outcome.reached) outcome.error = probe_error_text(error.get());
                // A note goes with success too: `error` then carries it alone while `reached`
                // stays true, and classify goes by `reached`. With a failure the two are joined,
                // the note first.
                if (!alive->note.empty()) {
                    outcome.error = outcome.error.empty() ? alive->note : alive->note + " · " + outcome.error;
                }
                outcome.elapsed = alive->elapsed();
                alive->probe->finish(*alive, std::move(outcome));
            }
        },
        new Ticket{check});
}

void HostProbe::ping(const std::shared_ptr<Check>& check, const std::string& host) {
    // An unprivileged ICMP socket, where net.ipv4.ping_group_range allows one.
    UniqueFd icmp(options_.icmp ? socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP) : -1);
    // Without ICMP, whether switched off in the options or refused by the system, the ping becomes
    // a connection to the fallback port, and a note goes with the result.
    if (!icmp) {
        check->note = tr(kPingFallbackNote);
        connect(check, host, options_.ping_fallback_port);
        return;
    }
    check->icmp = std::move(icmp);
    const GObjectPtr<GResolver> resolver(g_resolver_get_default());
    // IPv4 only, since the socket is AF_INET and four address bytes are copied below.
    g_resolver_lookup_by_name_with_flags_async(
        resolver.get(), host.c_str(), G_RESOLVER_NAME_LOOKUP_FLAGS_IPV4_ONLY, check->cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
            GError* raw_error = nullptr;
            AddressList addresses(g_resolver_lookup_by_name_with_flags_finish(G_RESOLVER(source), result, &raw_error));
            const GErrorPtr error(raw_error);
            auto alive = ticket->check.lock();
            if (!alive) return;
            if (!addresses) {
                ProbeOutcome outcome;
                outcome.error = tr(kUnknownHost);
                outcome.elapsed = alive->elapsed();
                alive->probe->finish(*alive, std::move(outcome));
                return;
            }
            sockaddr_in to{};
            to.sin_family = AF_INET;
            // Only the first address is tried. Its bytes are already in network order and are
            // copied out before the list is freed.
            std::memcpy(&to.sin_addr, g_inet_address_to_bytes(G_INET_ADDRESS(addresses->data)), 4);
            addresses.reset();
            // The kernel fills in the identifier and the checksum of a datagram ICMP socket.
            icmphdr echo{};
            echo.type = ICMP_ECHO;
            echo.un.echo.sequence = htons(1);
            if (sendto(alive->icmp.get(), &echo, sizeof echo, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
                ProbeOutcome outcome;
                outcome.error = tr(errno == ENETUNREACH ? "Rete non raggiungibile" : "Host non raggiungibile");
                outcome.elapsed = alive->elapsed();
                alive->probe->finish(*alive, std::move(outcome));
                return;
            }
            // When no reply comes, this watch stays silent and the limit ends the check.
            alive->reply = g_unix_fd_source_new(alive->icmp.get(), G_IO_IN);
            g_source_set_callback(alive->reply, G_SOURCE_FUNC(+[](gint fd, GIOCondition, gpointer data) -> gboolean {
                                      auto alive = static_cast<Ticket*>(data)->check.lock();
                                      if (!alive) return G_SOURCE_REMOVE;
                                      icmphdr answer{};
                                      const ssize_t got = recv(fd, &answer, sizeof answer, 0);
                                      // An error, a short message or another ICMP type keeps the
                                      // watch waiting. Only the header is read; the rest of the
                                      // datagram is dropped.
                                      if (got < static_cast<ssize_t>(sizeof answer) || answer.type != ICMP_ECHOREPLY) {
                                          return G_SOURCE_CONTINUE;
                                      }
                                      ProbeOutcome outcome;
                                      outcome.reached = true;
                                      outcome.elapsed = alive->elapsed();
                                      // `alive` holds the check, and with it the socket, until
                                      // this callback returns. Unlike the limit's source, the
                                      // reply's is left for the destructor to release.
                                      alive->probe->finish(*alive, std::move(outcome));
                                      return G_SOURCE_REMOVE;
                                  }),
                                  new Ticket{alive}, [](gpointer data) { delete static_cast<Ticket*>(data); });
            g_source_attach(alive->reply, g_main_context_get_thread_default());
        },
        new Ticket{check});
}

// `done` is not called. An id that is unknown or already finished has no effect.
void HostProbe::cancel(ProbeId id) {
    checks_.erase(id);
}

void HostProbe::finish(Check& check, ProbeOutcome outcome) {
    // `done` is moved out and the entry erased before the call, so `done` may start other checks,
    // and a cancel of this id from within it does nothing.
    Done done = std::move(check.done);
    // Kept alive until the caller has heard: erasing may destroy the check.
    std::shared_ptr<Check> keep;
    if (auto found = checks_.find(check.id); found != checks_.end()) {
        keep = std::move(found->second);
        checks_.erase(found);
    }
    if (done) done(std::move(outcome));
}

ServiceProbe::ProbeId SplitProbe::start(const std::string& url, Done done) {
    return start_with(url, CheckOptions{}, std::move(done));
}

ServiceProbe::ProbeId SplitProbe::start_with(const std::string& url, const CheckOptions& options, Done done) {
    // The two probes number their checks separately, so their ids can be equal; callers see only
    // the ids made here.
    const ProbeId id = next_id_++;
    ServiceProbe& probe = is_host_check(url) ? hosts_ : web_;
    // Entered before the inner start with a placeholder of 0, which gives way to the inner id once
    // that is known.
    running_[id] = {&probe, 0};
    const ProbeId inner = probe.start_with(url, options, [this, id, done = std::move(done)](ProbeOutcome outcome) {
        running_.erase(id);
        done(std::move(outcome));
    });
    // An answer before start returned has already taken the entry away.
    if (auto found = running_.find(id); found != running_.end()) found->second.second = inner;
    return id;
}

void SplitProbe::cancel(ProbeId id) {
    auto found = running_.find(id);
    if (found == running_.end()) return;
    // The inner probe knows the check only by its own id, not by the one given out here.
    found->second.first->cancel(found->second.second);
    running_.erase(found);
}

}  // namespace quenzar
