// The widget requests against servers this test starts on 127.0.0.1: the limits on what is
// fetched and how, and the schedule of the engine. Every wait on the main loop is bounded.

#include "widgets/widget_engine.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/https_server.hpp"
#include "support/loopback.hpp"

namespace quenzar {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using testing::NodeHttpsServer;
using testing::self_signed_certificate;

// The first WidgetFetcher test compares this text with the User-Agent header of the requests its
// server recorded.
constexpr const char* kAgent = "Quenzar-Dashboard/9.8.7";

// One request as it arrived, copied out of the libsoup message so that it stays readable after the
// message is gone. A header name that occurs twice keeps its last value, and lookups in `headers`
// are case-sensitive.
struct Seen {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;
    std::string body;
};

// A SoupServer on 127.0.0.1: each path answers through its handler; paths in `held` are kept
// waiting until released.
class Server {
public:
    using Handler = std::function<void(SoupServerMessage*, const Seen&)>;

    // The null path makes `handle` the callback for every path. `this` goes along as its data, so
    // the object has to stay at the same address while the server runs.
    Server() {
        server_ = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(server_, nullptr, &Server::handle, this, nullptr);
        port_ = testing::listen_on_loopback(server_);
    }
    // Held messages are answered first, because each is paused and carries a reference that only
    // release_one gives back; then the connections close and the server itself is dropped.
    ~Server() {
        release_all();
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
    // `path` has to start with a slash. The part before the port is 17 characters long, which the
    // redirect test relies on when it cuts the port out.
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Body and status are copied into the handler, so later changes to the caller's variables have
    // no effect; a second call for the same path replaces the answer.
    void json_at(const std::string& path, std::string body, int status = 200) {
        handlers[path] = [body, status](SoupServerMessage* message, const Seen&) {
            soup_server_message_set_status(message, static_cast<guint>(status), nullptr);
            soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, body.data(), body.size());
        };
    }
    // Answers the request held longest, or does nothing when none is held. The answer is a fixed
    // 200 whatever `handlers` has for the path.
    void release_one() {
        if (held_.empty()) return;
        SoupServerMessage* message = held_.front();
        held_.erase(held_.begin());
        soup_server_message_set_status(message, 200, nullptr);
        // 7 is the length of {"v":1} without the terminating null.
        soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, "{\"v\":1}", 7);
        // Unpausing lets libsoup send the response just set; the unref after it gives back the
        // reference taken in `handle`.
        soup_server_message_unpause(message);
        g_object_unref(message);
    }
    // Leaves `hold` as it is: while that is still true, requests that arrive afterwards are held
    // again.
    void release_all() {
        while (!held_.empty()) release_one();
    }
    std::size_t held() const { return held_.size(); }

    std::map<std::string, Handler> handlers;
    // In order of arrival, including requests that are held or get a 404, so its size counts what
    // clients really sent.
    std::vector<Seen> seen;
    // Looked at when a request arrives. Clearing it does not answer the requests already held.
    bool hold = false;

private:
    // Records the request, then either holds it or passes it to the handler of its path. It runs
    // from the main loop that the test iterates, on the same thread, so the containers need no
    // lock.
    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
        auto* self = static_cast<Server*>(data);
        Seen seen{soup_server_message_get_method(message), path, {}, {}};
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(message));
        const char* name = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&iter, &name, &value)) seen.headers[name] = value;
        SoupMessageBody* body = soup_server_message_get_request_body(message);
        if (body != nullptr && body->length > 0) seen.body.assign(body->data, static_cast<std::size_t>(body->length));
        // Recorded before the answer is chosen, so a test can count a request that is still
        // waiting.
        self->seen.push_back(seen);
        if (self->hold) {
            // The extra reference keeps the message alive after this callback returns, until
            // release_one answers it.
            self->held_.push_back(SOUP_SERVER_MESSAGE(g_object_ref(message)));
            // Without the pause libsoup would finish the exchange as soon as the callback returns.
            soup_server_message_pause(message);
            return;
        }
        auto handler = self->handlers.find(path);
        if (handler == self->handlers.end()) {
            soup_server_message_set_status(message, 404, nullptr);
            return;
        }
        handler->second(message, seen);
    }

    SoupServer* server_;
    int port_ = 0;
    // Owns one reference to each message; the front is the oldest.
    std::vector<SoupServerMessage*> held_;
};

// Runs the main loop until `done` holds or 10 s pass.
bool run_until(const std::function<bool()>& done) {
    // Monotonic time in microseconds, so a change of the system clock neither shortens nor
    // stretches the wait.
    const gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    // Wakes the loop now and then so that the time limit is seen even when nothing happens.
    const guint tick = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool met = true;
    // The condition is checked before the clock: one that already holds succeeds without a turn of
    // the loop, and one met during the last turn still counts.
    while (!done()) {
        if (g_get_monotonic_time() > end) {
            met = false;
            break;
        }
        // Blocks until some source is ready, which the tick makes happen about every 20 ms at the
        // latest.
        g_main_context_iteration(nullptr, TRUE);
    }
    // The tick's callback asks to continue, so the source would stay in the default context after
    // this function if it were not removed here.
    g_source_remove(tick);
    return met;
}

// Makes the callback interface of `fetch` look like a blocking call by running the loop until the
// outcome is there. When none comes, the expectation fails and the caller gets a default
// FetchOutcome, so the test goes on to its own checks.
FetchOutcome fetch_once(WidgetFetcher& fetcher, const std::string& url) {
    std::optional<FetchOutcome> outcome;
    fetcher.fetch(WidgetRequest{"GET", url, {}, "", ""}, [&](FetchOutcome got) { outcome = std::move(got); });
    EXPECT_TRUE(run_until([&] { return outcome.has_value(); }));
    return outcome.value_or(FetchOutcome{});
}

// One fetcher goes through all the cases in turn, so a refused or broken-off response must not
// spoil the request after it.
TEST(WidgetFetcher, KeepsToTheLimitsOfARequest) {
    Server server;
    Server elsewhere;
    elsewhere.json_at("/", R"({"other":true})");
    server.json_at("/ok", R"({"v":1})");
    // 1,048,577 bytes, one more than 1 MiB, so the smallest body that has to be refused.
    const std::string big(1024 * 1024 + 1, ' ');
    server.json_at("/big", big);
    server.handlers["/big-chunked"] = [](SoupServerMessage* message, const Seen&) {
        soup_server_message_set_status(message, 200, nullptr);
        SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
        // A chunked response announces no length, so the limit can only be noticed by counting the
        // bytes as they come in, unlike "/big", whose length is known from its headers.
        soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
        SoupMessageBody* body = soup_server_message_get_response_body(message);
        const std::string chunk(256 * 1024, ' ');
        // Four chunks make exactly 1,048,576 bytes; the fifth takes the body over the limit.
        for (int i = 0; i < 5; ++i) soup_message_body_append(body, SOUP_MEMORY_COPY, chunk.data(), chunk.size());
        soup_message_body_complete(body);
    };
    // "localhost" and "127.0.0.1" are one machine but two hosts.
    const auto redirect = [](std::string to) {
        return [to](SoupServerMessage* message, const Seen&) {
            soup_server_message_set_redirect(message, 302, to.c_str());
        };
    };
    server.handlers["/same"] = redirect("/ok");
    server.handlers["/other"] = redirect("http://localhost:" + elsewhere.url("/").substr(17));
    server.handlers["/loop"] = redirect("/loop");
    server.hold = false;

    WidgetFetcher fetcher(FetchOptions{.user_agent = kAgent, .limit = std::chrono::milliseconds(10000)});
    struct Case {
        std::string path;
        int status;
        const char* body;
        const char* error;
    };
    // A refused body or redirect keeps the status that came with it but delivers no body. A plain
    // 404 is no error at this level: the status alone reports it, and "/missing" gets it by having
    // no handler.
    const Case cases[] = {
        {"/ok", 200, R"({"v":1})", ""},
        {"/same", 200, R"({"v":1})", ""},
        {"/big", 200, "", "Widget: risposta oltre 1 MB"},
        {"/big-chunked", 200, "", "Widget: risposta oltre 1 MB"},
        {"/other", 302, "", "Widget: reindirizzamento verso un altro host rifiutato"},
        {"/loop", 302, "", "Widget: troppi reindirizzamenti"},
        {"/missing", 404, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const FetchOutcome outcome = fetch_once(fetcher, server.url(c.path));
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.body, c.body);
        EXPECT_EQ(outcome.error, c.error);
    }
    // The other host must not even be contacted; refusing its answer afterwards would leave an
    // entry here.
    EXPECT_TRUE(elsewhere.seen.empty());
    // Covers the requests made by following redirects too, since those are recorded like the first
    // ones.
    for (const Seen& seen : server.seen) EXPECT_EQ(seen.headers.at("User-Agent"), kAgent);

    const FetchOutcome refused =
        fetch_once(fetcher, "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()));
    EXPECT_EQ(refused.error, "Widget: connessione rifiutata");
    const FetchOutcome bad = fetch_once(fetcher, "file:///etc/passwd");
    EXPECT_EQ(bad.error, "Widget: indirizzo non valido");
}

// The server accepts the request and holds it, so only the fetcher's own limit can end the wait.
// Status 0 stands for no response at all, and a limit of 300 ms is reported as 1 s, not 0 s.
TEST(WidgetFetcher, GivesUpOnAServiceThatDoesNotAnswer) {
    Server server;
    server.hold = true;
    WidgetFetcher fetcher(FetchOptions{.user_agent = kAgent, .limit = std::chrono::milliseconds(300)});
    const FetchOutcome outcome = fetch_once(fetcher, server.url("/slow"));
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.error, "Widget: nessuna risposta entro 1 s");
}

// The SHA-256 of the certificate's DER bytes as 64 lowercase hex digits, the form in which pins
// are given. g_object_get hands over a reference to the byte array and the checksum is a new
// string, so both are released here.
std::string fingerprint(GTlsCertificate* certificate) {
    GByteArray* der = nullptr;
    g_object_get(certificate, "certificate", &der, nullptr);
    gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, der->data, der->len);
    std::string text = hex;
    g_free(hex);
    g_byte_array_unref(der);
    return text;
}

// Three fetches of the same address with the same fetcher: without a pin, with a pin that does not
// match, and with the right one. Only the last may deliver a body.
TEST(WidgetFetcher, TrustsASelfSignedCertificateOnlyWhenPinned) {
    char pattern[] = "/tmp/widget-tls-XXXXXX";
    // g_mkdtemp writes the final name into `pattern`, which is why that is an array and not a
    // pointer to a literal.
    const fs::path folder = g_mkdtemp(pattern);
    GTlsCertificate* certificate = self_signed_certificate(folder);
    ASSERT_NE(certificate, nullptr) << "openssl could not make a certificate";
    const std::string pin = fingerprint(certificate);
    // Needed only for the fingerprint: the Node server reads the PEM files in the folder itself.
    g_object_unref(certificate);
    NodeHttpsServer server(folder, R"({"v":1})", "application/json");
    ASSERT_GT(server.port(), 0);
    // Pins are looked up by host and port together, without the scheme.
    const std::string endpoint = "127.0.0.1:" + std::to_string(server.port());

    WidgetFetcher fetcher(FetchOptions{.user_agent = kAgent});
    EXPECT_EQ(fetch_once(fetcher, server.url("/ok")).error, "Widget: certificato non attendibile");
    // An entry for the endpoint is not enough by itself; its fingerprint has to match the
    // certificate presented.
    fetcher.set_pinned_certificates({{endpoint, std::string(64, '0')}});
    EXPECT_EQ(fetch_once(fetcher, server.url("/ok")).error, "Widget: certificato non attendibile");
    fetcher.set_pinned_certificates({{endpoint, pin}});
    const FetchOutcome trusted = fetch_once(fetcher, server.url("/ok"));
    EXPECT_EQ(trusted.error, "");
    EXPECT_EQ(trusted.body, R"({"v":1})");
    fs::remove_all(folder);
}

// A widget with a single mapping, which shows field "v" of the answer as a number labelled
// "Valore". A header's value may be a plain string or an object that names a secret by its id.
json customapi(const std::string& url, json headers = json::object()) {
    return json{{"type", "customapi"},
                {"url", url},
                {"headers", std::move(headers)},
                {"refreshInterval", 2000},
                {"mappings", {{{"field", "v"}, {"label", "Valore"}, {"format", "number"}}}}};
}

// Held requests keep the fetches unfinished, so the number running at once can be counted from the
// server's side as well as from the engine's.
TEST(WidgetEngine, FetchesAtMostFourAtOnceAndNoneWhileHidden) {
    Server server;
    server.hold = true;
    std::vector<json> events;
    // Declared after the server and `events`, so it is destroyed before them and its callback
    // never outlives what it refers to. The batch delay of 1 ms keeps the wait for results short.
    WidgetEngine engine(
        WidgetEngineOptions{.fetch = {.user_agent = kAgent}, .batch_delay = std::chrono::milliseconds(1)}, {},
        [&](json results) { events.push_back(std::move(results)); });
    std::vector<WidgetTarget> targets;
    for (int i = 0; i < 7; ++i) {
        targets.push_back(WidgetTarget{"t" + std::to_string(i), server.url("/"), "Tile",
                                       customapi(server.url("/w" + std::to_string(i)))});
    }
    // Returns one entry per target straight away. Before the first fetch the labels are already
    // there and the values are null.
    const json known = engine.set_widgets(targets);
    ASSERT_EQ(known.size(), 7u);
    EXPECT_EQ(known[0]["values"][0]["label"], "Valore");
    EXPECT_TRUE(known[0]["values"][0]["value"].is_null());
    ASSERT_TRUE(run_until([&] { return server.held() == 4; }));
    EXPECT_EQ(engine.running(), 4u);
    // Each answer lets one more start, never a fifth at once.
    server.release_one();
    ASSERT_TRUE(run_until([&] { return server.seen.size() == 5; }));
    // Five have arrived and one was answered, so four are waiting again.
    EXPECT_EQ(server.held(), 4u);
    // Holding ends and the handlers are set before the release, so that the last two widgets,
    // which start only once a place is free, are answered on arrival.
    server.hold = false;
    server.json_at("/probe", R"({"v":2})");
    for (int i = 0; i < 7; ++i) server.json_at("/w" + std::to_string(i), R"({"v":1234})");
    server.release_all();
    ASSERT_TRUE(run_until([&] { return server.seen.size() == 7 && engine.running() == 0; }));
    ASSERT_TRUE(run_until([&] { return !events.empty(); }));

    // Hidden: widgets that are due (here, changed ones) wait while a test fetch goes through.
    engine.set_visible(false);
    const std::size_t before = server.seen.size();
    for (int i = 0; i < 7; ++i) targets[i].widget["refreshInterval"] = 3000;
    engine.set_widgets(targets);
    std::optional<json> tested;
    engine.test(WidgetTarget{"probe", server.url("/"), "Probe", customapi(server.url("/probe"))},
                [&](json result) { tested = std::move(result); });
    ASSERT_TRUE(run_until([&] { return tested.has_value(); }));
    EXPECT_EQ((*tested)["values"][0]["value"], "2");
    // The probe is the only arrival: with 7 requests before, there are now 8.
    EXPECT_EQ(server.seen.size(), before + 1);
    EXPECT_EQ(server.seen.back().path, "/probe");
    // Visible again: all that are due at once.
    engine.set_visible(true);
    // The probe and the seven changed widgets: with 7 requests before, 15 in all.
    ASSERT_TRUE(run_until([&] { return server.seen.size() == before + 8; }));
}

TEST(WidgetEngine, SendsChangesKeepsLastValuesAndLendsTheSecret) {
    Server server;
    std::string body = R"({"v":1})";
    int status = 200;
    // Captures `body` and `status` by reference, so assigning to them later changes the next
    // answer; json_at would have kept copies.
    server.handlers["/w"] = [&](SoupServerMessage* message, const Seen&) {
        soup_server_message_set_status(message, static_cast<guint>(status), nullptr);
        soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, body.data(), body.size());
    };
    std::vector<json> results;
    const std::string origin = *web_origin(server.url("/"));
    // Knows the id "abc" alone and lends its value together with the origin it belongs to, here
    // the server's own. Any other id gives nothing.
    const SecretLookup secrets = [origin](const std::string& id) -> std::optional<LentSecret> {
        if (id == "abc") return LentSecret{"s3cret-value", origin};
        return std::nullopt;
    };
    WidgetEngine engine(
        WidgetEngineOptions{.fetch = {.user_agent = kAgent}, .batch_delay = std::chrono::milliseconds(1)}, secrets,
        [&](json batch) {
            // Batches are flattened, so the counts below are of single results however the engine
            // groups them.
            for (auto& result : batch) results.push_back(std::move(result));
        });
    json widget = customapi(server.url("/w"), {{"X-Api-Key", {{"secret", "abc"}}}});
    json missing = customapi(server.url("/w"), {{"X-Api-Key", {{"secret", "gone"}}}});
    const json known = engine.set_widgets(
        {WidgetTarget{"a", server.url("/"), "A", widget}, WidgetTarget{"b", server.url("/"), "B", missing}});
    // The missing key is reported in the return value of set_widgets. The counts below leave no
    // room for a later event from "b".
    EXPECT_EQ(known[1]["error"], "Widget: chiave non trovata nel portachiavi");
    ASSERT_TRUE(run_until([&] { return results.size() == 1; }));
    EXPECT_EQ(results[0]["id"], "a");
    EXPECT_EQ(results[0]["values"][0]["value"], "1");
    EXPECT_TRUE(results[0]["error"].is_null());
    // The id in the widget's header was replaced by the secret's value for the request, while the
    // result checked next must not carry it.
    EXPECT_EQ(server.seen.at(0).headers.at("X-Api-Key"), "s3cret-value");
    EXPECT_EQ(results[0].dump().find("s3cret"), std::string::npos);

    // A new value arrives within the interval; a refusal keeps the last values with its reason.
    body = R"({"v":2500})";
    // The widget refreshes every 2000 ms, well within the 10 s that run_until allows.
    ASSERT_TRUE(run_until([&] { return results.size() == 2; }));
    // 2500 is shown with a dot between the thousands.
    EXPECT_EQ(results[1]["values"][0]["value"], "2.500");
    status = 401;
    ASSERT_TRUE(run_until([&] { return results.size() == 3; }));
    EXPECT_EQ(results[2]["values"][0]["value"], "2.500");
    EXPECT_EQ(results[2]["error"], "Widget: HTTP 401 — chiave non valida");
    EXPECT_EQ(results[2]["code"], 401);
    for (const json& result : results) EXPECT_EQ(result.dump().find("s3cret"), std::string::npos);
}

TEST(WidgetEngine, FollowsTheSessionsPresetsNeed) {
    Server server;
    int handouts = 0;
    server.handlers["/transmission/rpc"] = [&](SoupServerMessage* message, const Seen& seen) {
        auto sid = seen.headers.find("X-Transmission-Session-Id");
        // A request without the right id gets a 409 that carries the id, and the client has to
        // repeat the request with it.
        if (sid == seen.headers.end() || sid->second != "abc123") {
            ++handouts;
            soup_message_headers_append(soup_server_message_get_response_headers(message), "X-Transmission-Session-Id",
                                        "abc123");
            soup_server_message_set_status(message, 409, nullptr);
            return;
        }
        // The rates are in bytes and shown in bits: 512,500 × 8 = 4,100,000 gives "4,1 Mbit/s",
        // and 1000 × 8 gives "8 kbit/s".
        const std::string body = R"({"result":"success","arguments":{"downloadSpeed":512500,"uploadSpeed":1000,
            "activeTorrentCount":2,"torrentCount":9}})";
        soup_server_message_set_status(message, 200, nullptr);
        soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, body.data(), body.size());
    };
    server.handlers["/api/v2/auth/login"] = [&](SoupServerMessage* message, const Seen& seen) {
        soup_server_message_set_status(message, 200, nullptr);
        // The & in the password has to arrive as %26, or it would end the form field. Status and
        // text are the same for wrong credentials; only the missing cookie tells them apart.
        if (seen.body == "username=admin&password=p%26ss") {
            soup_message_headers_append(soup_server_message_get_response_headers(message), "Set-Cookie",
                                        "SID=xyz; HttpOnly; path=/");
        }
        soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_COPY, "Ok.", 3);
    };
    server.handlers["/api/v2/transfer/info"] = [&](SoupServerMessage* message, const Seen& seen) {
        auto cookie = seen.headers.find("Cookie");
        // Only the name and value of the cookie may come back, without attributes such as
        // HttpOnly.
        if (cookie == seen.headers.end() || cookie->second != "SID=xyz") {
            soup_server_message_set_status(message, 403, nullptr);
            return;
        }
        // 1,250,000 bytes × 8 is 10 Mbit/s, and 3,200,000,000 bytes are shown in decimal units as
        // "3,2 GB".
        const std::string body = R"({"dl_info_speed":1250000,"up_info_speed":0,"dl_info_data":3200000000})";
        soup_server_message_set_status(message, 200, nullptr);
        soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, body.data(), body.size());
    };
    // Pi-hole: the password goes in a JSON body, the session comes back in it.
    server.handlers["/api/auth"] = [&](SoupServerMessage* message, const Seen& seen) {
        // The password pw"1 contains a quote, so the body matches only if the client escapes it as
        // JSON requires.
        const std::string body = seen.body == R"({"password":"pw\"1"})" ? R"({"session":{"valid":true,"sid":"S9"}})"
                                                                        : R"({"session":{"valid":false}})";
        soup_server_message_set_status(message, seen.body == R"({"password":"pw\"1"})" ? 200 : 401, nullptr);
        soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, body.data(), body.size());
    };
    server.handlers["/api/stats/summary"] = [&](SoupServerMessage* message, const Seen& seen) {
        auto sid = seen.headers.find("X-FTL-SID");
        if (sid == seen.headers.end() || sid->second != "S9") {
            soup_server_message_set_status(message, 401, nullptr);
            return;
        }
        const std::string body = R"({"queries":{"total":12345,"blocked":10,"percent_blocked":0.08},
            "gravity":{"domains_being_blocked":99}})";
        soup_server_message_set_status(message, 200, nullptr);
        soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, body.data(), body.size());
    };
    WidgetEngine engine(WidgetEngineOptions{.fetch = {.user_agent = kAgent}}, {}, {});
    struct Case {
        json widget;
        std::vector<std::string> values;
        json error;
    };
    // A null error means success. The failing cases use the same address as the good ones before
    // them, so a session kept for the address alone, regardless of the credentials, would let them
    // through.
    const Case cases[] = {
        {{{"type", "transmission"}}, {"4,1 Mbit/s", "8 kbit/s", "2", "9"}, nullptr},
        {{{"type", "qbittorrent"}, {"user", "admin"}, {"password", "p&ss"}},
         {"10 Mbit/s", "0 bit/s", "3,2 GB"},
         nullptr},
        {{{"type", "pihole"}, {"key", "pw\"1"}}, {"12.345", "10", "0,1 %", "99"}, nullptr},
        {{{"type", "pihole"}, {"key", "other"}}, {}, "Widget: HTTP 401 — chiave non valida"},
        {{{"type", "qbittorrent"}, {"user", "admin"}, {"password", "wrong"}},
         {},
         "Widget: accesso rifiutato — credenziali non valide"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.widget.dump());
        std::optional<json> result;
        engine.test(WidgetTarget{"t", server.url("/"), "T", c.widget}, [&](json got) { result = std::move(got); });
        ASSERT_TRUE(run_until([&] { return result.has_value(); }));
        EXPECT_EQ((*result)["error"], c.error);
        // Goes by the expected values, so a failing case with none checks only the error.
        for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ((*result)["values"][i]["value"], c.values[i]);
    }
    // The one transmission case is refused once and then succeeds with the id it was given.
    EXPECT_EQ(handouts, 1);
}

}  // namespace
}  // namespace quenzar
