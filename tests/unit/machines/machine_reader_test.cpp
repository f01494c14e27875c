// Reads over HTTP against servers this test starts on 127.0.0.1. Every wait on the main loop is
// bounded.

#include "machines/machine_reader.hpp"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "support/loopback.hpp"

namespace quenzar {
namespace {

// A file that cannot be opened gives an empty string, not an error, so a wrong name shows up only
// in the checks that follow.
std::string fixture(const char* name) {
    std::ifstream file(std::string(QUENZAR_FIXTURES_DIR) + "/machines/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Answers paths with fixed bodies; anything else is a 404. Records the paths and queries asked.
class Server {
public:
    // The handler has no path, so it receives every request. It is given this object's address, so
    // a Server must stay where it was built.
    Server() {
        server_ = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(server_, nullptr, &Server::handle, this, nullptr);
        port_ = testing::listen_on_loopback(server_);
    }
    ~Server() {
        // Stops the listening and the open connections before the maps that the handler reads are
        // destroyed.
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Keyed by the exact path, without the query. Tests fill it before they read, and a path left
    // out is how they make a 404.
    std::map<std::string, std::string> bodies;
    // Holds the paths answered with 404 too, so a test can see what was tried and not just what
    // succeeded.
    std::vector<std::string> asked;
    // Still percent-encoded. A request without a query leaves the earlier value in place.
    std::string last_query;

private:
    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
        auto* self = static_cast<Server*>(data);
        self->asked.emplace_back(path);
        const char* query = g_uri_get_query(soup_server_message_get_uri(message));
        if (query != nullptr) self->last_query = query;
        auto found = self->bodies.find(path);
        if (found == self->bodies.end()) {
            soup_server_message_set_status(message, 404, nullptr);
            return;
        }
        soup_server_message_set_status(message, 200, nullptr);
        // The body is copied into the message, so the map may change while the response is still
        // being written.
        soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_COPY, found->second.data(),
                                         found->second.size());
    }
    SoupServer* server_;
    int port_ = 0;
};

// Runs the default main context on the test's own thread, which is also where the server handles
// its requests; without these iterations nothing would be answered. The deadline uses the
// monotonic clock, in microseconds, so a change of the wall clock does not move it.
template <typename T>
bool wait_for(const std::optional<T>& value) {
    const gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!value && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
    return value.has_value();
}

// The outer optional says whether an answer came at all, the Result inside whether it was a
// reading or an error. That is why callers test both, as in "got && *got".
std::optional<Result<MachineReading>> read_once(HttpMachineReader& reader, const MachineTarget& target) {
    std::optional<Result<MachineReading>> got;
    reader.read(target, [&](Result<MachineReading> reading) { got.emplace(std::move(reading)); });
    EXPECT_TRUE(wait_for(got));
    return got;
}

HttpMachineReaderOptions options() {
    return HttpMachineReaderOptions{.user_agent = "Quenzar-Dashboard/test"};
}

TEST(HttpMachineReader, NodeExporterPage) {
    Server server;
    server.bodies["/metrics"] = fixture("node-exporter.txt");
    server.bodies["/broken"] = "<html>login</html>";
    HttpMachineReader reader(options());
    auto got = read_once(reader, {"nas", MachineSource::node_exporter, server.url("/metrics"), ""});
    ASSERT_TRUE(got && *got) << (got ? got->error() : "");
    EXPECT_DOUBLE_EQ(*got->value().memory_percent, 75);

    struct Case {
        std::string url;
        std::string error;
    };
    // Three different layers fail here: the HTTP status, the parsing of a page that did arrive
    // with status 200, and the connection itself, to a port where nothing listens.
    const Case failures[] = {
        {server.url("/missing"), "HTTP 404"},
        {server.url("/broken"), "Pagina dell'exporter non valida: riga 1: nome della serie non valido"},
        {"http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()) + "/metrics", "Connessione rifiutata"},
    };
    for (const auto& c : failures) {
        auto failed = read_once(reader, {"nas", MachineSource::node_exporter, c.url, ""});
        // Asks for an answer that is an error; a read that merely timed out must not pass as a
        // failure.
        ASSERT_TRUE(failed && !*failed) << c.url;
        EXPECT_EQ(failed->error(), c.error);
    }
}

TEST(HttpMachineReader, GlancesFallsBackToVersionThreeAndRemembers) {
    Server server;
    const auto answers = nlohmann::json::parse(fixture("glances-3.json"));
    // The fixture is one object keyed by plugin, and each member is served as its own page. Only
    // /api/3/ exists, so requests for version 4 get a 404.
    for (const auto& [plugin, answer] : answers.items()) server.bodies["/api/3/" + plugin] = answer.dump();
    HttpMachineReader reader(options());
    // This address ends in a slash and the one in the version 4 test does not. Since the server
    // matches paths exactly, both forms must lead to the same requests.
    const MachineTarget pi{"pi", MachineSource::glances, server.url("/"), ""};
    auto got = read_once(reader, pi);
    ASSERT_TRUE(got && *got) << (got ? got->error() : "");
    EXPECT_DOUBLE_EQ(*got->value().cpu_percent, 7.1);
    EXPECT_DOUBLE_EQ(*got->value().disk_percent, 65);
    EXPECT_DOUBLE_EQ(*got->value().uptime_seconds, 43201);
    EXPECT_EQ(got->value().received.at("eth0"), 500000);

    // Forgets the requests that found the version. The second read goes through the same reader,
    // which should now go straight to version 3.
    server.asked.clear();
    got = read_once(reader, pi);
    ASSERT_TRUE(got && *got);
    for (const auto& path : server.asked) {
        EXPECT_TRUE(path.starts_with("/api/3/")) << path;
    }
}

TEST(HttpMachineReader, GlancesVersionFour) {
    Server server;
    const auto answers = nlohmann::json::parse(fixture("glances-4.json"));
    for (const auto& [plugin, answer] : answers.items()) server.bodies["/api/4/" + plugin] = answer.dump();
    // A plugin it has not (no sensors) leaves only that figure unknown.
    server.bodies.erase("/api/4/sensors");
    HttpMachineReader reader(options());
    auto got = read_once(reader, {"pi", MachineSource::glances, server.url(""), ""});
    ASSERT_TRUE(got && *got) << (got ? got->error() : "");
    EXPECT_DOUBLE_EQ(*got->value().cpu_percent, 12.5);
    // A rate is available after a single read here, unlike with exporter pages, whose byte
    // counters need two.
    EXPECT_DOUBLE_EQ(*got->value().receive_rate, 2048);
    EXPECT_FALSE(got->value().temperature);
}

TEST(HttpMachineReader, PrometheusQueryForOneInstanceAndTheList) {
    Server server;
    server.bodies["/api/v1/query"] = fixture("prometheus-query.json");
    server.bodies["/api/v1/label/instance/values"] = R"({"status":"success","data":["pi:9100","nas:9100"]})";
    HttpMachineReader reader(options());
    // The instance contains a quote, which would end the label value early if it were put into the
    // query as it is.
    auto got = read_once(reader, {"nas", MachineSource::prometheus, server.url("/"), "nas\"9100"});
    ASSERT_TRUE(got && *got) << (got ? got->error() : "");
    EXPECT_DOUBLE_EQ(*got->value().memory_percent, 50);
    // Returns a new string, which has to be freed with g_free once the check has used it.
    char* query = g_uri_unescape_string(server.last_query.c_str(), nullptr);
    // The instance's quote is escaped inside the selector.
    EXPECT_NE(std::string(query).find("instance=\"nas\\\"9100\""), std::string::npos) << query;
    g_free(query);

    std::optional<Result<std::vector<std::string>>> listed;
    reader.list_instances(server.url(""),
                          [&](Result<std::vector<std::string>> got) { listed.emplace(std::move(got)); });
    ASSERT_TRUE(wait_for(listed));
    ASSERT_TRUE(*listed);
    // The server lists pi first; the reader hands the names over sorted.
    EXPECT_EQ(listed->value(), (std::vector<std::string>{"nas:9100", "pi:9100"}));
}

TEST(HttpMachineReader, CancelledReadsNeverAnswer) {
    Server server;
    server.bodies["/metrics"] = "up 1\n";
    HttpMachineReader reader(options());
    bool answered = false;
    // The read is cancelled before the main loop has run again, so its callback has had no chance
    // to be called from the loop.
    reader.cancel(reader.read({"a", MachineSource::node_exporter, server.url("/metrics"), ""},
                              [&](Result<MachineReading>) { answered = true; }));
    // Another read that does answer bounds the wait.
    auto got = read_once(reader, {"b", MachineSource::node_exporter, server.url("/metrics"), ""});
    ASSERT_TRUE(got && *got);
    // These iterations do not block; they only drain what is still queued, in case a late answer
    // is among it.
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace quenzar
