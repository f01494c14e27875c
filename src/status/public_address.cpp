/*
 * Asks a web service for an IP address with a single GET and passes on either the address or an
 * error text. fetch_public_address() checks the service URL, then hands a heap Fetch to libsoup;
 * on_read() takes it back, checks transport, status and size in that order, and lets
 * public_address_from() validate the body. The callback runs from the main loop in every case,
 * never inside fetch_public_address().
 */
#include "status/public_address.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <memory>

#include "common/glib_ptr.hpp"
#include "status/http_probe.hpp"

namespace quenzar {

namespace {

constexpr unsigned kSeconds = 5;
constexpr gsize kMaxBytes = 256;

// Keeps the session and message referenced until on_read() has run; the status comes from the
// message, since the finish call returns only the bytes.
struct Fetch {
    GObjectPtr<SoupSession> session;
    GObjectPtr<SoupMessage> message;
    std::function<void(Result<std::string>)> done;
};

struct Answer {
    std::function<void(Result<std::string>)> done;
    Result<std::string> result;
};

void answer_later(std::function<void(Result<std::string>)> done, Result<std::string> result) {
    g_idle_add_once(
        [](gpointer data) {
            const std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
            answer->done(std::move(answer->result));
        },
        new Answer{std::move(done), std::move(result)});
}

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Fetch> fetch(static_cast<Fetch*>(data));
    GError* raw_error = nullptr;
    const GBytesPtr bytes(soup_session_send_and_read_finish(SOUP_SESSION(source), result, &raw_error));
    const GErrorPtr error(raw_error);
    if (!bytes) return fetch->done(Result<std::string>::fail(probe_error_text(error.get())));
    gsize size = 0;
    const auto* text = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    const std::string body(text != nullptr ? text : "", size > kMaxBytes ? kMaxBytes : size);
    const guint status = soup_message_get_status(fetch->message.get());
    // Redirects are not followed, so a 302 ends here as a failure naming HTTP 302.
    if (status < 200 || status >= 300) {
        fetch->done(Result<std::string>::fail(tr("Il servizio ha risposto HTTP {}", std::to_string(status))));
        return;
    }
    // A body of 256 bytes is still parsed; at 257 the capped copy is ignored, since its cut end
    // could hide further text.
    std::string address = size > kMaxBytes ? std::string() : public_address_from(body);
    if (address.empty()) {
        fetch->done(Result<std::string>::fail(tr("La risposta del servizio non è un indirizzo IP")));
        return;
    }
    fetch->done(Result<std::string>::ok(std::move(address)));
}

}  // namespace

std::string public_address_from(std::string_view answer) {
    const auto start = answer.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return {};
    const auto end = answer.find_last_not_of(" \t\r\n");
    std::string text(answer.substr(start, end - start + 1));
    // Whitespace left inside means more than one word, and % would introduce an IPv6 zone as in
    // fe80::1%eth0; both give the empty string, which on_read() reports as a failure.
    if (text.size() > 45 || text.find_first_of(" \t\r\n%") != std::string::npos) return {};
    const GObjectPtr<GInetAddress> address(g_inet_address_new_from_string(text.c_str()));
    return address ? text : std::string();
}

void fetch_public_address(const std::string& service, const std::string& user_agent,
                          std::function<void(Result<std::string>)> done) {
    const GUriPtr uri(g_uri_parse(service.c_str(), G_URI_FLAGS_ENCODED, nullptr));
    const char* scheme = uri ? g_uri_get_scheme(uri.get()) : nullptr;
    const bool web = scheme != nullptr &&
                     (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) &&
                     g_uri_get_host(uri.get()) != nullptr && *g_uri_get_host(uri.get()) != '\0';
    if (!web) {
        answer_later(std::move(done), Result<std::string>::fail(tr("Indirizzo del servizio non valido")));
        return;
    }
    auto fetch = std::make_unique<Fetch>();
    fetch->session = new_plain_session(user_agent, kSeconds);
    fetch->message.reset(soup_message_new_from_uri(SOUP_METHOD_GET, uri.get()));
    // Credentials in the address stay out, and a redirect is the answer rather than a second request.
    soup_message_set_flags(fetch->message.get(), SOUP_MESSAGE_NO_REDIRECT);
    soup_message_headers_replace(soup_message_get_request_headers(fetch->message.get()), "Accept", "text/plain");
    fetch->done = std::move(done);
    // on_read() owns the Fetch from here and deletes it on every path.
    Fetch* raw = fetch.release();
    soup_session_send_and_read_async(raw->session.get(), raw->message.get(), G_PRIORITY_DEFAULT, nullptr, on_read, raw);
}

}  // namespace quenzar
