#include "status/http_probe.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <utility>

#include "common/glib_ptr.hpp"
#include "common/translation.hpp"
#include "status/service_address.hpp"

namespace quenzar {

namespace {

const auto kUriFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);
constexpr const char* kRefused = translatable("Connessione rifiutata");
constexpr const char* kUnknownHost = translatable("Nome host sconosciuto");
constexpr const char* kUntrusted = translatable("Certificato non attendibile");

std::string lowercase(const char* text) {
    std::string result = text != nullptr ? text : "";
    for (char& c : result) c = static_cast<char>(g_ascii_tolower(c));
    return result;
}

// The address without what it carries for a browser only: user and password (never sent) and
// the fragment.
GUriPtr request_uri(const std::string& url) {
    const GUriPtr parsed(g_uri_parse(url.c_str(), kUriFlags, nullptr));
    if (!parsed) return nullptr;
    const std::string scheme = lowercase(g_uri_get_scheme(parsed.get()));
    const char* host = g_uri_get_host(parsed.get());
    if ((scheme != "http" && scheme != "https") || host == nullptr || host[0] == '\0') return nullptr;
    return GUriPtr(g_uri_build(kUriFlags, scheme.c_str(), nullptr, host, g_uri_get_port(parsed.get()),
                               g_uri_get_path(parsed.get()), g_uri_get_query(parsed.get()), nullptr));
}

std::string seconds_text(std::chrono::milliseconds limit) {
    const auto seconds = (limit.count() + 999) / 1000;
    return std::to_string(seconds) + " s";
}

}  // namespace

GObjectPtr<SoupSession> new_plain_session(const std::string& user_agent, unsigned seconds) {
    // No cookie jar, no cache; the authentication manager goes too so that nothing answers a
    // login challenge.
    GObjectPtr<SoupSession> session(soup_session_new_with_options("user-agent", user_agent.c_str(), "timeout", seconds,
                                                                  "idle-timeout", 30u, nullptr));
    soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_AUTH_MANAGER);
    return session;
}

std::string probe_error_text(const GError* error) {
    if (error == nullptr) return tr("Errore sconosciuto");
    if (error->domain == G_RESOLVER_ERROR) return tr(kUnknownHost);
    if (error->domain == G_TLS_ERROR) return tr("Connessione sicura non riuscita");
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_CONNECTION_REFUSED:
                return tr(kRefused);
            case G_IO_ERROR_HOST_NOT_FOUND:
                return tr(kUnknownHost);
            case G_IO_ERROR_HOST_UNREACHABLE:
                return tr("Host non raggiungibile");
            case G_IO_ERROR_NETWORK_UNREACHABLE:
                return tr("Rete non raggiungibile");
            case G_IO_ERROR_CONNECTION_CLOSED:  // also the broken pipe
            case G_IO_ERROR_PARTIAL_INPUT:
                return tr("Connessione chiusa senza risposta");
            default:
                break;
        }
    }
    if (error->domain == SOUP_SESSION_ERROR) return tr("Risposta non valida");
    return tr("Errore di connessione: {}", error->message);
}

struct HttpProbe::Check {
    HttpProbe* probe = nullptr;
    ProbeId id = 0;
    Done done;
    GUriPtr uri;
    ServiceOrigin origin;
    bool get = false;  // HEAD until the server refuses it
    int redirects = 0;
    bool timed_out = false;
    std::chrono::milliseconds limit_ms{};
    std::vector<int> accept;
    gint64 started_us = 0;
    GObjectPtr<GCancellable> cancellable;
    GSourcePtr limit;
    GObjectPtr<SoupMessage> message;

    Check() = default;
    Check(const Check&) = delete;
    Check& operator=(const Check&) = delete;
    ~Check() {
        if (limit) g_source_destroy(limit.get());
        if (cancellable) g_cancellable_cancel(cancellable.get());
        if (message) g_signal_handlers_disconnect_by_data(message.get(), this);
    }
};

namespace {

// What the asynchronous send is handed: the check may be gone (cancelled, the probe destroyed)
// by the time libsoup answers.
struct Ticket {
    std::weak_ptr<HttpProbe::Check> check;
    GObjectPtr<SoupMessage> message;
};

gboolean on_accept_certificate(SoupMessage*, GTlsCertificate*, GTlsCertificateFlags, gpointer) {
    // A self-signed certificate is common at home: the service is there. Whether it is trusted is
    // read from each answer, since a connection kept open for the next check asks no more.
    return TRUE;
}

}  // namespace

HttpProbe::HttpProbe(HttpProbeOptions options) : options_(std::move(options)) {
    // A limit per read and write as well as the whole check's; long enough for the longest limit a
    // tile may ask, the whole check's own timer ending the shorter ones.
    const auto longest = std::max<std::int64_t>(options_.limit.count(), kLongestCheckLimit * 1000);
    session_ = new_plain_session(options_.user_agent, static_cast<unsigned>((longest + 999) / 1000));
}

HttpProbe::~HttpProbe() {
    checks_.clear();
    soup_session_abort(session_.get());
}

ServiceProbe::ProbeId HttpProbe::start(const std::string& url, Done done) {
    return start_with(url, CheckOptions{}, std::move(done));
}

ServiceProbe::ProbeId HttpProbe::start_with(const std::string& url, const CheckOptions& options, Done done) {
    const ProbeId id = next_id_++;
    auto check = std::make_shared<Check>();
    check->probe = this;
    check->id = id;
    check->done = std::move(done);
    check->limit_ms = options_.limit;
    if (options.limit) {
        check->limit_ms = std::clamp(*options.limit, std::chrono::milliseconds(kShortestCheckLimit * 1000),
                                     std::chrono::milliseconds(kLongestCheckLimit * 1000));
    }
    check->accept = options.accept;
    check->started_us = g_get_monotonic_time();
    check->uri = request_uri(url);
    checks_.emplace(id, check);
    if (!check->uri) {
        // Not an address that can be checked: reported like any other failure, never sent.
        const GSourcePtr idle(g_idle_source_new());
        g_source_set_callback(
            idle.get(),
            [](gpointer data) -> gboolean {
                auto* ticket = static_cast<Ticket*>(data);
                if (auto alive = ticket->check.lock()) {
                    alive->probe->finish(*alive, ProbeOutcome{0, tr("Indirizzo non valido"), false, {}, ""});
                }
                return G_SOURCE_REMOVE;
            },
            new Ticket{check, nullptr}, [](gpointer data) { delete static_cast<Ticket*>(data); });
        g_source_attach(idle.get(), g_main_context_get_thread_default());
        return id;
    }
    check->origin = *service_origin(check->uri.get());
    check->cancellable.reset(g_cancellable_new());
    check->limit.reset(g_timeout_source_new(static_cast<guint>(check->limit_ms.count())));
    g_source_set_callback(
        check->limit.get(),
        [](gpointer data) -> gboolean {
            auto* check = static_cast<Check*>(data);
            check->timed_out = true;
            g_cancellable_cancel(check->cancellable.get());
            return G_SOURCE_REMOVE;
        },
        check.get(), nullptr);
    g_source_attach(check->limit.get(), g_main_context_get_thread_default());
    send(*check);
    return id;
}

void HttpProbe::cancel(ProbeId id) {
    checks_.erase(id);
}

void HttpProbe::set_pinned_certificates(std::map<std::string, std::string> pins) {
    pins_ = std::move(pins);
}

std::optional<int> certificate_days_left(GTlsCertificate* certificate) {
    const GDateTimePtr until(g_tls_certificate_get_not_valid_after(certificate));
    if (!until) return std::nullopt;
    const GDateTimePtr now(g_date_time_new_now_utc());
    const GTimeSpan left = g_date_time_difference(until.get(), now.get());
    // Whole days, a part of a day counting as one: "tra 1 giorno" until the very end.
    return static_cast<int>((left + G_TIME_SPAN_DAY - 1) / G_TIME_SPAN_DAY);
}

std::string certificate_expiry_text(int days) {
    if (days <= 0) return tr("Il certificato è scaduto");
    if (days == 1) return tr("Il certificato scade tra 1 giorno");
    return tr("Il certificato scade tra {} giorni", std::to_string(days));
}

void HttpProbe::send(Check& check) {
    if (check.message) g_signal_handlers_disconnect_by_data(check.message.get(), &check);
    check.message.reset(soup_message_new_from_uri(check.get ? SOUP_METHOD_GET : SOUP_METHOD_HEAD, check.uri.get()));
    SoupMessage* message = check.message.get();
    // Redirects are followed here, to stay on the tile's host and count them.
    soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
    g_signal_connect(message, "accept-certificate", G_CALLBACK(on_accept_certificate), &check);
    auto found = checks_.find(check.id);
    soup_session_send_async(session_.get(), message, G_PRIORITY_DEFAULT, check.cancellable.get(), on_sent,
                            new Ticket{found->second, GObjectPtr<SoupMessage>(SOUP_MESSAGE(g_object_ref(message)))});
}

void HttpProbe::on_sent(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
    SoupMessage* message = ticket->message.get();
    GError* raw_error = nullptr;
    const GObjectPtr<GInputStream> stream(soup_session_send_finish(SOUP_SESSION(source), result, &raw_error));
    const GErrorPtr error(raw_error);
    std::shared_ptr<Check> check = ticket->check.lock();
    const int status = stream ? static_cast<int>(soup_message_get_status(message)) : 0;
    // The certificate of this answer's connection, whether it was made now or kept from before.
    GTlsCertificate* peer = stream ? soup_message_get_tls_peer_certificate(message) : nullptr;
    const bool untrusted = peer != nullptr && soup_message_get_tls_peer_certificate_errors(message) != 0;
    const std::string fingerprint = untrusted ? certificate_fingerprint(peer) : std::string();
    const std::optional<int> days_left = peer != nullptr ? certificate_days_left(peer) : std::nullopt;
    const char* location =
        stream ? soup_message_headers_get_one(soup_message_get_response_headers(message), "Location") : nullptr;
    GUriPtr next;
    if (location != nullptr && check) next.reset(g_uri_parse_relative(check->uri.get(), location, kUriFlags, nullptr));
    if (stream) {
        // The body is never read: the message is cancelled first, so that closing the stream
        // drops the connection instead of reading the rest.
        const GObjectPtr<GCancellable> stop(g_cancellable_new());
        g_cancellable_cancel(stop.get());
        if (check) g_cancellable_cancel(check->cancellable.get());
        g_input_stream_close(stream.get(), stop.get(), nullptr);
    }
    if (!check || check->message.get() != message) return;
    HttpProbe& probe = *check->probe;
    const auto elapsed = std::chrono::milliseconds((g_get_monotonic_time() - check->started_us) / 1000);

    if (stream == nullptr) {
        ProbeOutcome outcome{0, "", false, elapsed, ""};
        if (check->timed_out || g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
            outcome.error = tr("Nessuna risposta entro {}", seconds_text(check->limit_ms));
        } else {
            outcome.error = probe_error_text(error.get());
        }
        probe.finish(*check, std::move(outcome));
        return;
    }

    // The checks of this message are over; the next request of the check gets a fresh cancellable.
    check->cancellable.reset(g_cancellable_new());

    const bool redirect = SOUP_STATUS_IS_REDIRECTION(status) && next;
    if (redirect && check->redirects < probe.options_.max_redirects) {
        // Another origin (host, port or scheme) is another service: the redirect is the answer.
        if (service_origin(next.get()) == check->origin) {
            check->uri = std::move(next);
            check->redirects += 1;
            probe.send(*check);
            return;
        }
    }
    if ((status == SOUP_STATUS_METHOD_NOT_ALLOWED || status == SOUP_STATUS_NOT_IMPLEMENTED) && !check->get) {
        check->get = true;
        probe.send(*check);
        return;
    }
    ProbeOutcome outcome{status, "", false, elapsed, ""};
    outcome.accepted = std::find(check->accept.begin(), check->accept.end(), status) != check->accept.end();
    if (untrusted) {
        auto pinned = probe.pins_.find(check->origin.endpoint());
        if (pinned == probe.pins_.end() || pinned->second != fingerprint) {
            outcome.untrusted_certificate = true;
            outcome.certificate = fingerprint;
            outcome.error = tr(pinned == probe.pins_.end() ? kUntrusted : kCertificateChanged);
        }
    }
    // A certificate the check otherwise trusts warns a fortnight before it ends.
    if (outcome.error.empty() && days_left && *days_left < kCertificateWarningDays) {
        outcome.certificate_expiring = true;
        outcome.error = certificate_expiry_text(*days_left);
    }
    probe.finish(*check, std::move(outcome));
}

void HttpProbe::finish(Check& check, ProbeOutcome outcome) {
    Done done = std::move(check.done);
    // The check goes before its caller hears of it, so that the caller may start another at once.
    checks_.erase(check.id);
    if (done) done(std::move(outcome));
}

}  // namespace quenzar
