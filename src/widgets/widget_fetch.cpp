/*
 * Sends HTTP requests through libsoup on the calling thread's main loop, follows redirects within
 * the same host, and gathers each answer, up to a maximum size, into one FetchOutcome. `fetch`
 * registers a request and calls `send`; the answer either leads to `send` again for a redirect or
 * to reading the body chunk by chunk, and each way out passes through `finish`. `requests_` owns
 * the requests, and the asynchronous calls hold only weak references, so erasing an entry is
 * enough to cancel it. One time limit covers the whole course, redirects and body included.
 */
#include "widgets/widget_fetch.hpp"

#include <libsoup/soup.h>

#include <utility>

#include "common/certificate_fingerprint.hpp"
#include "common/glib_ptr.hpp"
#include "common/translation.hpp"

namespace quenzar {

namespace {

// Used for parsing and building alike. These flags make GLib give the scheme's default port when
// the address names none, which `endpoint_of` needs.
const auto kUriFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);
constexpr std::size_t kChunk = 64 * 1024;

std::string lowercase(const char* text) {
    std::string result = text != nullptr ? text : "";
    for (char& c : result) c = static_cast<char>(g_ascii_tolower(c));
    return result;
}

// The key under which `pins_` is searched, so pins have to be written the same way: host in lower
// case, then the port, even a default one such as 443. An IPv6 host contains colons and gets
// brackets, to set it apart from the port.
std::string endpoint_of(GUri* uri) {
    const std::string host = lowercase(g_uri_get_host(uri));
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(g_uri_get_port(uri));
}

// The domain is checked before the code, because the same number means different things in
// different domains. Errors without a text of their own get the general one at the end. Timeouts
// are told apart by the callers, before they come here.
std::string error_text(const GError* error) {
    if (error == nullptr) return tr("Widget: errore sconosciuto");
    if (error->domain == G_TLS_ERROR) return tr("Widget: certificato non attendibile");
    if (error->domain == G_RESOLVER_ERROR) return tr("Widget: nome host sconosciuto");
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_CONNECTION_REFUSED:
                return tr("Widget: connessione rifiutata");
            case G_IO_ERROR_HOST_NOT_FOUND:
                return tr("Widget: nome host sconosciuto");
            case G_IO_ERROR_HOST_UNREACHABLE:
            case G_IO_ERROR_NETWORK_UNREACHABLE:
                return tr("Widget: host non raggiungibile");
            case G_IO_ERROR_CONNECTION_CLOSED:
            case G_IO_ERROR_PARTIAL_INPUT:
                return tr("Widget: connessione chiusa senza risposta");
            default:
                break;
        }
    }
    return tr("Widget: errore di connessione");
}

}  // namespace

struct WidgetFetcher::Request {
    WidgetFetcher* fetcher = nullptr;
    Id id = 0;
    Done done;
    // A copy that belongs to the request: a redirect may change its method.
    WidgetRequest asked;
    // The address of the current hop, replaced at each redirect. Redirect targets and pinned
    // certificates are checked against it.
    GUriPtr uri;
    int redirects = 0;
    // Running out of time cancels the call, so the error only says "cancelled"; this flag lets the
    // callback report a timeout instead.
    bool timed_out = false;
    // One for all hops and reads, so a single cancel stops whichever is pending.
    GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
    GSourcePtr limit;
    GObjectPtr<SoupMessage> message;
    GObjectPtr<GInputStream> stream;
    FetchOutcome outcome;

    Request() = default;
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    // Whatever still holds a plain pointer to this request is cut off here. The timer goes first;
    // the cancel makes a pending call end, and its callback then finds its ticket dead; the
    // handler is disconnected because the session may keep the message alive a while longer.
    ~Request() {
        if (limit) g_source_destroy(limit.get());
        g_cancellable_cancel(cancellable.get());
        if (message) g_signal_handlers_disconnect_by_data(message.get(), this);
    }
};

namespace {

// The asynchronous calls hold the request weakly: it may be cancelled before they answer.
struct Ticket {
    // Locks only while `requests_` still holds the request, or a callback further up the stack
    // does.
    std::weak_ptr<WidgetFetcher::Request> request;
};

}  // namespace

WidgetFetcher::WidgetFetcher(FetchOptions options) : options_(std::move(options)) {
    // libsoup counts in whole seconds and takes 0 as no timeout, so the limit is rounded up: 1500
    // ms gives 2, and 300 ms gives 1 instead of 0. This timeout applies to single socket
    // operations; the timer set in `fetch` limits the whole request.
    const auto seconds = static_cast<unsigned>((options_.limit.count() + 999) / 1000);
    session_.reset(soup_session_new_with_options("user-agent", options_.user_agent.c_str(), "timeout", seconds,
                                                 "idle-timeout", 60u, "max-conns-per-host", 4, nullptr));
    // Nothing answers a login challenge on the user's behalf.
    soup_session_remove_feature_by_type(session_.get(), SOUP_TYPE_AUTH_MANAGER);
}

WidgetFetcher::~WidgetFetcher() {
    // The requests are dropped without calling their `done`. Calls that were cancelled still
    // report to the main loop later, and their tickets then lock nothing.
    requests_.clear();
    soup_session_abort(session_.get());
}

// `done` is called later from the main loop, not from inside this call, so the caller has the id
// before any answer arrives.
WidgetFetcher::Id WidgetFetcher::fetch(const WidgetRequest& asked, Done done) {
    const Id id = next_id_++;
    auto request = std::make_shared<Request>();
    request->fetcher = this;
    request->id = id;
    request->done = std::move(done);
    request->asked = asked;
    // Must precede `send`, which looks the request up here to make its ticket.
    requests_.emplace(id, request);
    const GUriPtr uri(g_uri_parse(asked.url.c_str(), kUriFlags, nullptr));
    const std::string scheme = uri ? lowercase(g_uri_get_scheme(uri.get())) : "";
    if (!uri || (scheme != "http" && scheme != "https") || g_uri_get_host(uri.get()) == nullptr) {
        // Reported from the main loop like any other failure: the caller is not re-entered.
        const GSourcePtr idle(g_idle_source_new());
        // The ticket belongs to the source and is deleted with it, whether or not the callback
        // ran. A request cancelled before the idle turn is simply not found.
        g_source_set_callback(
            idle.get(),
            [](gpointer data) -> gboolean {
                if (auto alive = static_cast<Ticket*>(data)->request.lock()) {
                    FetchOutcome outcome;
                    outcome.error = tr("Widget: indirizzo non valido");
                    alive->fetcher->finish(*alive, std::move(outcome));
                }
                return G_SOURCE_REMOVE;
            },
            new Ticket{request}, [](gpointer data) { delete static_cast<Ticket*>(data); });
        g_source_attach(idle.get(), g_main_context_get_thread_default());
        return id;
    }
    // Credentials written in the address are never sent.
    request->uri.reset(g_uri_build(kUriFlags, scheme.c_str(), nullptr, g_uri_get_host(uri.get()),
                                   g_uri_get_port(uri.get()), g_uri_get_path(uri.get()), g_uri_get_query(uri.get()),
                                   nullptr));
    // Started once, not for each hop, so a chain of redirects cannot stretch the limit. The plain
    // pointer it carries is valid because the request's destructor removes the source.
    request->limit.reset(g_timeout_source_new(static_cast<guint>(options_.limit.count())));
    g_source_set_callback(
        request->limit.get(),
        [](gpointer data) -> gboolean {
            auto* request = static_cast<Request*>(data);
            // Set before the cancel, so that the callback of the cancelled call finds it.
            request->timed_out = true;
            g_cancellable_cancel(request->cancellable.get());
            return G_SOURCE_REMOVE;
        },
        request.get(), nullptr);
    g_source_attach(request->limit.get(), g_main_context_get_thread_default());
    send(*request);
    return id;
}

// Destroying the request does the work, and its `done` is not called. An id that has already
// finished or is unknown changes nothing.
void WidgetFetcher::cancel(Id id) {
    requests_.erase(id);
}

// Sends one hop: the first from `fetch`, the next from the redirect branch below. Each hop needs a
// new message, and the handler on the old one is removed first because it points to the same
// request.
void WidgetFetcher::send(Request& request) {
    if (request.message) g_signal_handlers_disconnect_by_data(request.message.get(), &request);
    request.message.reset(soup_message_new_from_uri(request.asked.method.c_str(), request.uri.get()));
    SoupMessage* message = request.message.get();
    // Redirects are followed by hand, so that the target is checked before the request's headers,
    // which may carry tokens or cookies, go out again.
    soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
    SoupMessageHeaders* headers = soup_message_get_request_headers(message);
    // Set first, so that the widget's own Accept header can replace it. `replace` also means that
    // of two headers with the same name the later one is sent.
    soup_message_headers_replace(headers, "Accept", "application/json");
    for (const auto& [name, value] : request.asked.headers)
        soup_message_headers_replace(headers, name.c_str(), value.c_str());
    // The method is tested at each hop: a POST turned into a GET by a redirect goes on without its
    // body.
    if (request.asked.method == "POST") {
        const GBytesPtr body(g_bytes_new(request.asked.body.data(), request.asked.body.size()));
        const std::string type = request.asked.content_type.empty() ? "application/json" : request.asked.content_type;
        soup_message_set_request_body_from_bytes(message, type.c_str(), body.get());
    }
    // An untrusted certificate is accepted only when it is the one the user pinned for this
    // host and port.
    g_signal_connect(
        message, "accept-certificate",
        G_CALLBACK(+[](SoupMessage*, GTlsCertificate* certificate, GTlsCertificateFlags, gpointer data) -> gboolean {
            auto* request = static_cast<Request*>(data);
            // The pin is looked up for the hop being connected, not for the first address. With no
            // pin for that host and port, or another fingerprint, the connection fails and
            // `error_text` names the certificate.
            const auto pinned = request->fetcher->pins_.find(endpoint_of(request->uri.get()));
            return pinned != request->fetcher->pins_.end() && pinned->second == certificate_fingerprint(certificate);
        }),
        &request);
    auto found = requests_.find(request.id);
    soup_session_send_async(
        session_.get(), message, G_PRIORITY_DEFAULT, request.cancellable.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
            GError* raw_error = nullptr;
            // The result is taken before the request is looked for, so that the stream or error is
            // released even when the request was cancelled meanwhile.
            GObjectPtr<GInputStream> stream(soup_session_send_finish(SOUP_SESSION(source), result, &raw_error));
            const GErrorPtr error(raw_error);
            auto request = ticket->request.lock();
            if (!request) return;
            WidgetFetcher& fetcher = *request->fetcher;
            if (!stream) {
                FetchOutcome outcome;
                // The request's own limit and the session's socket timeout get the same text, with
                // the limit in whole seconds rounded up.
                outcome.error = request->timed_out || g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT)
                                    ? tr("Widget: nessuna risposta entro {} s",
                                         std::to_string((fetcher.options_.limit.count() + 999) / 1000))
                                    : error_text(error.get());
                fetcher.finish(*request, std::move(outcome));
                return;
            }
            const int status = static_cast<int>(soup_message_get_status(request->message.get()));
            SoupMessageHeaders* answer = soup_message_get_response_headers(request->message.get());
            const char* location = soup_message_headers_get_one(answer, "Location");
            // A 3xx answer without a Location is not followed; it goes on as an ordinary answer
            // with its status.
            if (SOUP_STATUS_IS_REDIRECTION(status) && location != nullptr) {
                stream.reset();
                // Resolved against the current hop, so a Location holding only a path stays on the
                // same host.
                GUriPtr next(g_uri_parse_relative(request->uri.get(), location, kUriFlags, nullptr));
                const std::string from = lowercase(g_uri_get_scheme(request->uri.get()));
                const std::string to = next ? lowercase(g_uri_get_scheme(next.get())) : "";
                const bool same_host =
                    next && g_uri_get_host(next.get()) != nullptr &&
                    lowercase(g_uri_get_host(next.get())) == lowercase(g_uri_get_host(request->uri.get()));
                // The scheme may stay as it is or rise from http to https, but not fall back. The
                // port is not compared, since the step to https normally changes it.
                const bool scheme_ok = to == from || (from == "http" && to == "https");
                // `redirects` holds the hops already followed: with a maximum of 3 the third is
                // followed and the fourth ends here. The status is kept in the outcome beside the
                // error.
                if (!same_host || !scheme_ok || request->redirects >= fetcher.options_.max_redirects) {
                    FetchOutcome outcome;
                    outcome.status = status;
                    outcome.error = same_host && scheme_ok
                                        ? tr("Widget: troppi reindirizzamenti")
                                        : tr("Widget: reindirizzamento verso un altro host rifiutato");
                    fetcher.finish(*request, std::move(outcome));
                    return;
                }
                request->uri = std::move(next);
                request->redirects += 1;
                // 303 asks for the result to be fetched with GET. After other redirects the
                // method, and a POST's body, stay the same.
                if (status == SOUP_STATUS_SEE_OTHER) request->asked.method = "GET";
                fetcher.send(*request);
                return;
            }
            request->outcome.status = status;
            SoupMessageHeadersIter iter;
            soup_message_headers_iter_init(&iter, answer);
            const char* name = nullptr;
            const char* value = nullptr;
            // Names are stored in lower case, so lookups must use it too. A header that occurs
            // twice keeps its last value, which is why cookies are gathered separately below.
            while (soup_message_headers_iter_next(&iter, &name, &value)) {
                request->outcome.headers[lowercase(name)] = value;
            }
            GSList* cookies = soup_cookies_from_response(request->message.get());
            for (GSList* at = cookies; at != nullptr; at = at->next) {
                auto* cookie = static_cast<SoupCookie*>(at->data);
                request->outcome.cookies.push_back(std::string(soup_cookie_get_name(cookie)) + "=" +
                                                   soup_cookie_get_value(cookie));
            }
            g_slist_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            const goffset declared = soup_message_headers_get_content_length(answer);
            // A declared size over the maximum ends the request before any of the body is read.
            // Answers without a declared size, such as chunked ones, are measured while they are
            // read.
            if (soup_message_headers_get_encoding(answer) == SOUP_ENCODING_CONTENT_LENGTH &&
                declared > static_cast<goffset>(fetcher.options_.max_body)) {
                FetchOutcome outcome = std::move(request->outcome);
                outcome.error = tr("Widget: risposta oltre 1 MB");
                fetcher.finish(*request, std::move(outcome));
                return;
            }
            // Kept in the request because the reads go on after this callback has returned.
            request->stream = std::move(stream);
            // A local struct, because its two functions call each other: `next` asks for a chunk,
            // and `done` stores it and calls `next` until the stream ends. One read is pending at
            // a time, so the chunks are appended in order.
            struct Reader {
                static void next(Request& request) {
                    g_input_stream_read_bytes_async(request.stream.get(), kChunk, G_PRIORITY_DEFAULT,
                                                    request.cancellable.get(), &Reader::done,
                                                    new Ticket{request.fetcher->requests_.at(request.id)});
                }
                static void done(GObject* source, GAsyncResult* result, gpointer data) {
                    std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
                    GError* raw_error = nullptr;
                    const GBytesPtr bytes(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &raw_error));
                    const GErrorPtr error(raw_error);
                    auto request = ticket->request.lock();
                    if (!request) return;
                    WidgetFetcher& fetcher = *request->fetcher;
                    if (!bytes) {
                        // Status and headers stay in the outcome, but the partial body goes, so a
                        // cut-off answer is not taken for a whole one.
                        FetchOutcome outcome = std::move(request->outcome);
                        outcome.body.clear();
                        outcome.error = request->timed_out
                                            ? tr("Widget: nessuna risposta entro {} s",
                                                 std::to_string((fetcher.options_.limit.count() + 999) / 1000))
                                            : error_text(error.get());
                        fetcher.finish(*request, std::move(outcome));
                        return;
                    }
                    gsize size = 0;
                    const auto* data_bytes = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
                    // An empty chunk marks the end of the stream. An answer without a body comes
                    // here at its first read and finishes with an empty text.
                    if (size == 0) {
                        fetcher.finish(*request, std::move(request->outcome));
                        return;
                    }
                    request->outcome.body.append(data_bytes, size);
                    // Checked after each chunk, so the body held in memory passes the maximum by
                    // at most one chunk of 64 KiB.
                    if (request->outcome.body.size() > fetcher.options_.max_body) {
                        FetchOutcome outcome = std::move(request->outcome);
                        outcome.body.clear();
                        outcome.error = tr("Widget: risposta oltre 1 MB");
                        fetcher.finish(*request, std::move(outcome));
                        return;
                    }
                    next(*request);
                }
            };
            Reader::next(*request);
        },
        new Ticket{found->second});
}

// The one way out for every answered or failed request. `done` is moved out first because erasing
// gives up the map's hold on the request; the callbacks keep their own reference until they
// return, so `request` stays valid here. The outcome is taken by value for the same reason: it no
// longer depends on the request.
void WidgetFetcher::finish(Request& request, FetchOutcome outcome) {
    Done done = std::move(request.done);
    // Gone before its caller hears of it, so that the caller may start another at once.
    requests_.erase(request.id);
    if (done) done(std::move(outcome));
}

}  // namespace quenzar
