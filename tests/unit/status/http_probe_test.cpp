// The HTTP check against servers this test starts on 127.0.0.1, one case per way a service can
// answer or not. Every wait on the main loop is bounded.

#include "status/http_probe.hpp"

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/translation.hpp"
#include "status/check_result.hpp"
#include "support/https_server.hpp"
#include "support/loopback.hpp"

namespace quenzar {
namespace {

using ::testing::ElementsAre;
namespace fs = std::filesystem;
using testing::NodeHttpsServer;
using testing::self_signed_certificate;

constexpr const char* kAgent = "Quenzar-Dashboard/9.8.7";

// What a server saw of one request.
struct Seen {
    std::string method;
    std::string path;
    std::string agent;
    bool cookie = false;
    bool authorization = false;
};

// A SoupServer on 127.0.0.1 whose answers depend on the path.
class LoopbackServer {
public:
    explicit LoopbackServer(GTlsCertificate* certificate = nullptr) {
        server_ = certificate != nullptr ? soup_server_new("tls-certificate", certificate, nullptr)
                                         : soup_server_new(nullptr, nullptr);
        soup_server_add_handler(server_, nullptr, &LoopbackServer::handle, this, nullptr);
        port_ = testing::listen_on_loopback(server_, certificate != nullptr ? SOUP_SERVER_LISTEN_HTTPS : 0);
    }
    ~LoopbackServer() {
        for (auto* message : held_) g_object_unref(message);
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }

    std::string url(const std::string& path, const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    int port() const { return port_; }
    const std::vector<Seen>& seen() const { return seen_; }
    // Paths answered with a redirect to the address given.
    std::map<std::string, std::string> redirects;

private:
    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
        auto* self = static_cast<LoopbackServer*>(data);
        SoupMessageHeaders* request = soup_server_message_get_request_headers(message);
        const char* agent = soup_message_headers_get_one(request, "User-Agent");
        self->seen_.push_back(Seen{soup_server_message_get_method(message), path, agent != nullptr ? agent : "",
                                   soup_message_headers_get_one(request, "Cookie") != nullptr,
                                   soup_message_headers_get_one(request, "Authorization") != nullptr});
        SoupMessageHeaders* response = soup_server_message_get_response_headers(message);
        const std::string where = path;
        const bool head = std::string(soup_server_message_get_method(message)) == "HEAD";
        const auto answer = [&](int status) {
            soup_server_message_set_status(message, static_cast<guint>(status), nullptr);
            soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_COPY, "ok", 2);
        };
        if (auto redirect = self->redirects.find(where); redirect != self->redirects.end()) {
            soup_message_headers_append(response, "Location", redirect->second.c_str());
            answer(302);
        } else if (where == "/ok") {
            answer(200);

        } else if (where == "/moved") {
            // A cookie jar would send this back with the redirect.
            soup_message_headers_append(response, "Set-Cookie", "session=1");
            soup_message_headers_append(response, "Location", "/ok");
            answer(301);
        } else if (where == "/login") {
            answer(401);
        } else if (where == "/broken") {
            answer(500);
        } else if (where == "/unavailable") {
            answer(503);
        } else if (where == "/late") {
            // Answers after 5.5 s: later than the default limit and than a read may wait by default.
            soup_server_message_pause(message);
            self->held_.push_back(SOUP_SERVER_MESSAGE(g_object_ref(message)));
            g_timeout_add_once(
                5500,
                [](gpointer held) {
                    auto* late = static_cast<SoupServerMessage*>(held);
                    soup_server_message_set_status(late, 200, nullptr);
                    soup_server_message_unpause(late);
                },
                message);
        } else if (where == "/silent") {
            // Never answers: the request is held until the server goes.
            soup_server_message_pause(message);
            self->held_.push_back(SOUP_SERVER_MESSAGE(g_object_ref(message)));
        } else if (where == "/no-head") {
            if (head) {
                answer(405);
                return;
            }
            // A body that never ends: the check must not wait for it.
            soup_server_message_set_status(message, 200, nullptr);
            soup_message_headers_set_encoding(response, SOUP_ENCODING_CHUNKED);
            soup_message_body_append(soup_server_message_get_response_body(message), SOUP_MEMORY_COPY, "first", 5);
        } else if (where == "/elsewhere") {
            soup_message_headers_append(response, "Location",
                                        ("http://localhost:" + std::to_string(self->port_) + "/ok").c_str());
            answer(302);
        } else if (where.rfind("/loop", 0) == 0) {
            const std::string next = "/loop" + std::to_string(std::stoi("0" + where.substr(5)) + 1);
            soup_message_headers_append(response, "Location", next.c_str());
            answer(307);
        } else {
            answer(404);
        }
    }

    SoupServer* server_ = nullptr;
    int port_ = 0;
    std::vector<Seen> seen_;
    std::vector<SoupServerMessage*> held_;
};

// Runs the default main context until every check has answered; fails after `limit`.
std::map<std::string, ProbeOutcome> check_all(HttpProbe& probe, const std::vector<std::string>& urls,
                                              std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::map<std::string, ProbeOutcome> outcomes;
    for (const auto& url : urls) {
        probe.start(url, [&outcomes, url](ProbeOutcome outcome) { outcomes[url] = std::move(outcome); });
    }
    const gint64 end = g_get_monotonic_time() + std::chrono::microseconds(limit).count();
    while (outcomes.size() < urls.size() && g_get_monotonic_time() < end) {
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    EXPECT_EQ(outcomes.size(), urls.size()) << "checks still running after the limit";
    return outcomes;
}

HttpProbeOptions options() {
    HttpProbeOptions options;
    options.user_agent = kAgent;
    return options;
}

class HttpProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("quenzar-probe-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

TEST_F(HttpProbeTest, EachWayAServiceAnswersOrNot) {
    LoopbackServer plain;
    GTlsCertificate* certificate = self_signed_certificate(folder_);
    ASSERT_NE(certificate, nullptr) << "openssl could not make a certificate";
    LoopbackServer secure(certificate);
    g_object_unref(certificate);
    const std::string refused = "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()) + "/";

    const struct {
        std::string url;
        ServiceState state;
        int code;
        std::string error;
    } cases[] = {
        {plain.url("/ok"), ServiceState::up, 200, ""},
        {plain.url("/moved"), ServiceState::up, 200, ""},
        {plain.url("/login"), ServiceState::up, 401, ""},
        {plain.url("/broken"), ServiceState::down, 500, ""},
        {plain.url("/silent"), ServiceState::down, 0, "Nessuna risposta entro 5 s"},
        {refused, ServiceState::down, 0, "Connessione rifiutata"},
        {secure.url("/ok", "https"), ServiceState::slow, 200, "Certificato non attendibile"},
        {plain.url("/no-head"), ServiceState::up, 200, ""},
        {"http://quenzar-check.invalid/", ServiceState::down, 0, "Nome host sconosciuto"},
        {plain.url("/elsewhere"), ServiceState::up, 302, ""},
        {plain.url("/loop0"), ServiceState::up, 307, ""},
    };
    HttpProbe probe(options());
    std::vector<std::string> urls;
    for (const auto& c : cases) urls.push_back(c.url);
    const auto outcomes = check_all(probe, urls);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto found = outcomes.find(c.url);
        ASSERT_NE(found, outcomes.end());
        EXPECT_EQ(found->second.http_status, c.code);
        EXPECT_EQ(found->second.error, c.error);
        EXPECT_EQ(classify(found->second), c.state);
    }
    EXPECT_EQ(probe.running(), 0u);

    // HEAD first; GET only where HEAD was refused; five redirects at most, and none to another
    // host (localhost is not the tile's 127.0.0.1); the program named, nothing else sent.
    std::map<std::string, std::vector<std::string>> by_path;
    for (const auto& seen : plain.seen()) {
        by_path[seen.path].push_back(seen.method);
        EXPECT_EQ(seen.agent, kAgent);
        EXPECT_FALSE(seen.cookie);
        EXPECT_FALSE(seen.authorization);
    }
    EXPECT_THAT(by_path["/no-head"], ElementsAre("HEAD", "GET"));
    EXPECT_THAT(by_path["/moved"], ElementsAre("HEAD"));
    EXPECT_THAT(by_path["/ok"], ElementsAre("HEAD", "HEAD"));  // /ok itself and /moved's redirect
    EXPECT_THAT(by_path["/loop5"], ElementsAre("HEAD"));
    EXPECT_EQ(by_path.count("/loop6"), 0u);
}

TEST_F(HttpProbeTest, ATilesAcceptedStatusesAndTimeLimit) {
    LoopbackServer server;
    using std::chrono::milliseconds;
    const struct {
        std::string url;
        CheckOptions options;
        ServiceState state;
        int code;
        std::string error;
        milliseconds at_least;  // how long the check took, at least
        milliseconds at_most;
    } cases[] = {
        // Listed: a 5xx counts as up; unlisted, or another code listed, it stays down.
        {server.url("/unavailable?listed"), {{401, 503}, {}}, ServiceState::up, 503, "", {}, milliseconds(4000)},
        {server.url("/unavailable?plain"), {}, ServiceState::down, 503, "", {}, milliseconds(4000)},
        {server.url("/unavailable?other"), {{500}, {}}, ServiceState::down, 503, "", {}, milliseconds(4000)},
        {server.url("/login?listed"), {{401}, {}}, ServiceState::up, 401, "", {}, milliseconds(4000)},
        // A limit shorter than the default ends the wait sooner and says so.
        {server.url("/silent?short"),
         {{}, milliseconds(1000)},
         ServiceState::down,
         0,
         "Nessuna risposta entro 1 s",
         milliseconds(900),
         milliseconds(4000)},
        // Below the shortest limit: held at 1 s.
        {server.url("/silent?tiny"),
         {{}, milliseconds(10)},
         ServiceState::down,
         0,
         "Nessuna risposta entro 1 s",
         milliseconds(900),
         milliseconds(4000)},
        // A longer limit waits for an answer later than the default 5 s.
        {server.url("/late?long"),
         {{}, milliseconds(10000)},
         ServiceState::slow,
         200,
         "",
         milliseconds(5000),
         milliseconds(9000)},
        {server.url("/late?default"),
         {},
         ServiceState::down,
         0,
         "Nessuna risposta entro 5 s",
         milliseconds(4500),
         milliseconds(5500)},
    };
    HttpProbe probe(options());
    std::map<std::string, ProbeOutcome> outcomes;
    for (const auto& c : cases) {
        probe.start_with(c.url, c.options,
                         [&outcomes, url = c.url](ProbeOutcome outcome) { outcomes[url] = std::move(outcome); });
    }
    const gint64 end = g_get_monotonic_time() + 20'000'000;
    while (outcomes.size() < std::size(cases) && g_get_monotonic_time() < end) {
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto found = outcomes.find(c.url);
        ASSERT_NE(found, outcomes.end()) << "no answer";
        EXPECT_EQ(found->second.http_status, c.code);
        EXPECT_EQ(found->second.error, c.error);
        EXPECT_EQ(classify(found->second), c.state);
        EXPECT_GE(found->second.elapsed, c.at_least);
        EXPECT_LE(found->second.elapsed, c.at_most);
    }
}

TEST_F(HttpProbeTest, ARedirectIsFollowedOnlyWithinTheSameSchemeHostAndPort) {
    LoopbackServer server;
    LoopbackServer other;
    const std::string port = std::to_string(server.port());
    const struct {
        std::string path;
        std::string location;
        int code;  // the answer counted: the redirect's own when not followed
    } cases[] = {
        {"/same-origin", "http://127.0.0.1:" + port + "/ok", 200},
        {"/same-origin-relative", "/ok", 200},
        {"/other-port", other.url("/ok"), 302},
        {"/other-scheme", "https://127.0.0.1:" + port + "/ok", 302},
        {"/other-host", "http://localhost:" + port + "/ok", 302},
    };
    std::vector<std::string> urls;
    for (const auto& c : cases) {
        server.redirects[c.path] = c.location;
        urls.push_back(server.url(c.path));
    }
    HttpProbe probe(options());
    const auto outcomes = check_all(probe, urls);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(outcomes.at(server.url(c.path)).http_status, c.code);
        EXPECT_EQ(outcomes.at(server.url(c.path)).error, "");
    }
    // The other port, another service, heard nothing.
    EXPECT_TRUE(other.seen().empty());
    std::size_t followed = 0;
    for (const auto& seen : server.seen()) followed += seen.path == "/ok";
    EXPECT_EQ(followed, 2u);
}

TEST_F(HttpProbeTest, ASelfSignedCertificateIsReportedEveryTimeUntilPinned) {
    GTlsCertificate* certificate = self_signed_certificate(folder_);
    ASSERT_NE(certificate, nullptr) << "openssl could not make a certificate";
    const std::string fingerprint = certificate_fingerprint(certificate);
    g_object_unref(certificate);
    ASSERT_EQ(fingerprint.size(), 64u);
    NodeHttpsServer secure(folder_);
    ASSERT_GT(secure.port(), 0);
    const std::string url = secure.url();

    // One check after another on the same probe.
    HttpProbe probe(options());
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto outcome = check_all(probe, {url}).at(url);
        EXPECT_EQ(outcome.http_status, 200);
        EXPECT_EQ(outcome.error, "Certificato non attendibile");
        EXPECT_EQ(classify(outcome), ServiceState::slow);
        EXPECT_EQ(outcome.certificate, fingerprint);
    }

    const std::string endpoint = "127.0.0.1:" + std::to_string(secure.port());
    const struct {
        std::string pinned;
        ServiceState state;
        std::string error;
        std::string certificate;
    } cases[] = {
        {fingerprint, ServiceState::up, "", ""},
        {std::string(64, '0'), ServiceState::slow, "Il certificato è cambiato", fingerprint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        probe.set_pinned_certificates({{endpoint, c.pinned}, {"127.0.0.1:1", fingerprint}});
        for (int i = 0; i < 2; ++i) {
            const auto outcome = check_all(probe, {url}).at(url);
            EXPECT_EQ(classify(outcome), c.state);
            EXPECT_EQ(outcome.error, c.error);
            EXPECT_EQ(outcome.certificate, c.certificate);
        }
    }
    // A pin for another port of the host is no pin for this one.
    probe.set_pinned_certificates({{"127.0.0.1:1", fingerprint}});
    EXPECT_EQ(check_all(probe, {url}).at(url).error, "Certificato non attendibile");
}

TEST_F(HttpProbeTest, ACertificateEndingWithinAFortnightMakesTheServiceSlow) {
    const struct {
        int days;
        ServiceState state;
        std::string error;
    } cases[] = {
        {5, ServiceState::slow, "Il certificato scade tra 5 giorni"},
        {1, ServiceState::slow, "Il certificato scade tra 1 giorno"},
        {14, ServiceState::up, ""},
        {90, ServiceState::up, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.days);
        GTlsCertificate* certificate = self_signed_certificate(folder_, c.days);
        ASSERT_NE(certificate, nullptr) << "openssl could not make a certificate";
        const std::string fingerprint = certificate_fingerprint(certificate);
        g_object_unref(certificate);
        NodeHttpsServer secure(folder_);
        ASSERT_GT(secure.port(), 0);
        HttpProbe probe(options());
        // Accepted by the user: only its end can make it slow.
        probe.set_pinned_certificates({{"127.0.0.1:" + std::to_string(secure.port()), fingerprint}});
        const auto outcome = check_all(probe, {secure.url()}).at(secure.url());
        EXPECT_EQ(outcome.http_status, 200);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(classify(outcome), c.state);
    }
    // Untrusted and ending: the user first hears what he can act on.
    GTlsCertificate* certificate = self_signed_certificate(folder_, 3);
    ASSERT_NE(certificate, nullptr);
    g_object_unref(certificate);
    NodeHttpsServer secure(folder_);
    HttpProbe probe(options());
    EXPECT_EQ(check_all(probe, {secure.url()}).at(secure.url()).error, "Certificato non attendibile");
}

TEST_F(HttpProbeTest, CredentialsInTheAddressAreNeverSent) {
    LoopbackServer server;
    HttpProbe probe(options());
    const std::string url = "http://me:secret@127.0.0.1:" + std::to_string(server.port()) + "/login#part";
    const auto outcomes = check_all(probe, {url});
    EXPECT_EQ(outcomes.at(url).http_status, 401);
    ASSERT_EQ(server.seen().size(), 1u);
    EXPECT_FALSE(server.seen()[0].authorization);
    EXPECT_EQ(server.seen()[0].path, "/login");
}

TEST_F(HttpProbeTest, ACancelledCheckNeverAnswers) {
    LoopbackServer server;
    HttpProbe probe(options());
    bool answered = false;
    const auto id = probe.start(server.url("/silent"), [&answered](ProbeOutcome) { answered = true; });
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
    probe.cancel(id);
    EXPECT_EQ(probe.running(), 0u);
    const gint64 end = g_get_monotonic_time() + 300'000;
    while (g_get_monotonic_time() < end) {
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    EXPECT_FALSE(answered);
}

TEST(ProbeErrorText, TheUsersWordsForWhatStoppedACheck) {
    const struct {
        GQuark domain;
        int code;
        std::string text;
    } cases[] = {
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, "Connessione rifiutata"},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, "Nome host sconosciuto"},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, "Nome host sconosciuto"},
        {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, "Host non raggiungibile"},
        {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, "Rete non raggiungibile"},
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, "Connessione chiusa senza risposta"},
        {G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, "Connessione sicura non riuscita"},
    };
    for (const auto& c : cases) {
        GError* error = g_error_new_literal(c.domain, c.code, "detail");
        EXPECT_EQ(probe_error_text(error), c.text);
        g_error_free(error);
    }
}

// The words of a check follow the messages' language; English from the catalogue the build compiles.
TEST(ProbeErrorText, FollowTheMessagesLanguage) {
    const char* old = std::getenv("LANGUAGE");
    const std::string kept = old != nullptr ? old : "";
    ::setenv("LANGUAGE", "en", 1);
    start_translations(QUENZAR_BUILD_DIR "/locale");
    GError* refused = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, "detail");
    GError* other = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "Permission denied");
    EXPECT_EQ(probe_error_text(refused), "Connection refused");
    EXPECT_EQ(probe_error_text(other), "Connection error: Permission denied");
    EXPECT_EQ(certificate_expiry_text(1), "The certificate expires in 1 day");
    EXPECT_EQ(certificate_expiry_text(12), "The certificate expires in 12 days");
    choose_message_language("it");
    EXPECT_EQ(probe_error_text(refused), "Connessione rifiutata");
    EXPECT_EQ(certificate_expiry_text(12), "Il certificato scade tra 12 giorni");
    g_error_free(refused);
    g_error_free(other);
    if (old != nullptr)
        ::setenv("LANGUAGE", kept.c_str(), 1);
    else
        ::unsetenv("LANGUAGE");
    start_translations(QUENZAR_BUILD_DIR "/locale");
    std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace quenzar
