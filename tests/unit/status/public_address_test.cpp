// The public address asked of a service this test starts on 127.0.0.1.

#include "status/public_address.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <optional>
#include <string>
#include <vector>

#include "support/loopback.hpp"

namespace quenzar {
namespace {

// The one answer a server gives, whatever path is asked; an empty location sends no Location
// header.
struct Reply {
    int status = 200;
    std::string body;
    std::string location;
};

class AddressServer {
public:
    // The handler gets a raw pointer to this object, so the object must stay where it was built
    // while the server runs. The null path makes the handler take requests for every path.
    explicit AddressServer(Reply reply) : reply_(std::move(reply)) {
        server_ = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(server_, nullptr, &AddressServer::handle, this, nullptr);
        port_ = testing::listen_on_loopback(server_);
    }
    // Disconnecting first stops the listening and closes open connections, so no handler runs with
    // a pointer to an object that is going away.
    ~AddressServer() {
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
    std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    const std::vector<std::string>& paths() const { return paths_; }

private:
    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
        auto* self = static_cast<AddressServer*>(data);
        self->paths_.emplace_back(path);
        SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
        if (!self->reply_.location.empty())
            soup_message_headers_append(headers, "Location", self->reply_.location.c_str());
        soup_server_message_set_status(message, static_cast<guint>(self->reply_.status), nullptr);
        soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_COPY, self->reply_.body.data(),
                                         self->reply_.body.size());
    }

    SoupServer* server_ = nullptr;
    int port_ = 0;
    Reply reply_;
    std::vector<std::string> paths_;
};

// Starts a fetch and turns the default main context until the answer comes. The test server lives
// on the same context, so without these turns neither side would move.
Result<std::string> ask(const std::string& url) {
    std::optional<Result<std::string>> outcome;
    fetch_public_address(url, "Quenzar-Dashboard/test",
                         [&](Result<std::string> result) { outcome.emplace(std::move(result)); });
    // Even a refusal that needs no network must come later, through the main loop.
    EXPECT_FALSE(outcome.has_value()) << "answered from within the call";
    const gint64 end = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    while (!outcome && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
    // None of the tests expects this text, so a missing answer shows up as a failed check instead
    // of a read of an empty optional.
    if (!outcome) return Result<std::string>::fail("no answer");
    return *outcome;
}

TEST(PublicAddress, ReadsTheAddressTheServiceAnswers) {
    // A set address means success with exactly that text, otherwise error is the expected refusal.
    // Spaces and line ends around the address are dropped; 300 digits are too long to be one; and
    // with HTTP 500 the status decides, even though the body is a good address.
    const struct {
        Reply reply;
        std::optional<std::string> address;
        std::string error;
    } cases[] = {
        {{200, "203.0.113.7\n", ""}, "203.0.113.7", ""},
        {{200, "  2001:db8::42 ", ""}, "2001:db8::42", ""},
        {{200, "<html>203.0.113.7</html>", ""}, std::nullopt, "La risposta del servizio non è un indirizzo IP"},
        {{200, std::string(300, '1'), ""}, std::nullopt, "La risposta del servizio non è un indirizzo IP"},
        {{500, "203.0.113.7", ""}, std::nullopt, "Il servizio ha risposto HTTP 500"},
    };
    for (const auto& c : cases) {
        AddressServer server(c.reply);
        const auto result = ask(server.url("/ip"));
        if (c.address) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(result.value(), *c.address);
        } else {
            ASSERT_FALSE(result) << c.reply.body;
            EXPECT_EQ(result.error(), c.error);
        }
        // One request on the path given, also when the answer is refused: no retry.
        EXPECT_EQ(server.paths(), std::vector<std::string>{"/ip"});
    }
}

TEST(PublicAddress, MakesOneRequestAndFollowsNoRedirect) {
    // Built first because the redirect below needs its port. It would answer a good address, so a
    // followed redirect would turn the expected failure into a success.
    AddressServer target({200, "203.0.113.9", ""});
    AddressServer service({302, "", target.url("/elsewhere")});
    const auto result = ask(service.url());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Il servizio ha risposto HTTP 302");
    EXPECT_EQ(service.paths().size(), 1u);
    EXPECT_TRUE(target.paths().empty());
}

TEST(PublicAddress, RefusesWhatIsNotAWebAddressAndReportsAClosedPort) {
    for (const std::string url : {"", "file:///etc/passwd", "ftp://127.0.0.1/", "http://", "not an address"}) {
        const auto result = ask(url);
        ASSERT_FALSE(result) << url;
        EXPECT_EQ(result.error(), "Indirizzo del servizio non valido") << url;
    }
    const auto closed = ask("http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()) + "/");
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error(), "Connessione rifiutata");
}

}  // namespace
}  // namespace quenzar
