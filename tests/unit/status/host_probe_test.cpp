// Host checks against listeners this test opens on 127.0.0.1, names that resolve (localhost) and
// names that never do (.invalid). Every wait on the main loop is bounded.

#include "status/host_probe.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "status/check_result.hpp"
#include "support/loopback.hpp"

namespace quenzar {
namespace {

// A TCP listener on 127.0.0.1 that accepts connections; its port.
class Listener {
public:
    Listener() {
        service_ = g_socket_service_new();
        port_ = g_socket_listener_add_any_inet_port(G_SOCKET_LISTENER(service_), nullptr, nullptr);
        g_socket_service_start(service_);
    }
    ~Listener() {
        g_socket_service_stop(service_);
        g_socket_listener_close(G_SOCKET_LISTENER(service_));
        g_object_unref(service_);
    }
    int port() const { return port_; }

private:
    GSocketService* service_;
    int port_ = 0;
};

ProbeOutcome check(HostProbe& probe, const std::string& url) {
    std::optional<ProbeOutcome> got;
    probe.start(url, [&](ProbeOutcome outcome) { got = std::move(outcome); });
    const gint64 end = g_get_monotonic_time() + 15 * G_USEC_PER_SEC;
    while (!got && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
    EXPECT_TRUE(got) << url << " still running after the limit";
    return got.value_or(ProbeOutcome{});
}

bool icmp_allowed() {
    const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (fd < 0) return false;
    close(fd);
    return true;
}

TEST(HostProbe, EachKindOfCheck) {
    Listener open;
    const std::string closed = std::to_string(testing::closed_loopback_port());
    const std::string listening = std::to_string(open.port());
    const struct {
        std::string url;
        ServiceState state;
        std::string error;
    } cases[] = {
        {"tcp://127.0.0.1:" + listening, ServiceState::up, ""},
        {"tcp://localhost:" + listening, ServiceState::up, ""},
        {"tcp://127.0.0.1:" + closed, ServiceState::down, "Connessione rifiutata"},
        {"tcp://nas.invalid:22", ServiceState::down, "Nome host sconosciuto"},
        {"dns://localhost", ServiceState::up, ""},
        {"dns://nothing-here.invalid", ServiceState::down, "Nome host sconosciuto"},
        {"tcp://127.0.0.1", ServiceState::down, "Indirizzo non valido"},
        {"gopher://127.0.0.1:70", ServiceState::down, "Indirizzo non valido"},
    };
    HostProbe probe;
    for (const auto& c : cases) {
        const ProbeOutcome outcome = check(probe, c.url);
        EXPECT_EQ(classify(outcome), c.state) << c.url;
        EXPECT_EQ(outcome.error, c.error) << c.url;
        EXPECT_EQ(outcome.http_status, 0) << c.url;
    }
}

TEST(HostProbe, PingWithoutAnIcmpSocketTriesTheSshPortAndSaysSo) {
    Listener ssh;
    HostProbeOptions options;
    options.icmp = false;
    options.ping_fallback_port = ssh.port();
    HostProbe probe(options);
    ProbeOutcome outcome = check(probe, "ping://127.0.0.1");
    EXPECT_EQ(classify(outcome), ServiceState::up);
    EXPECT_EQ(outcome.error, kPingFallbackNote);

    options.ping_fallback_port = testing::closed_loopback_port();
    HostProbe refused(options);
    outcome = check(refused, "ping://127.0.0.1");
    EXPECT_EQ(classify(outcome), ServiceState::down);
    EXPECT_EQ(outcome.error, std::string(kPingFallbackNote) + " · Connessione rifiutata");
}

TEST(HostProbe, PingThroughAnIcmpSocketWhereTheSystemAllowsOne) {
    if (!icmp_allowed()) GTEST_SKIP() << "net.ipv4.ping_group_range leaves this user out";
    HostProbeOptions options;
    options.ping_fallback_port = testing::closed_loopback_port();  // never used on this path
    HostProbe probe(options);
    const ProbeOutcome outcome = check(probe, "ping://127.0.0.1");
    EXPECT_EQ(classify(outcome), ServiceState::up);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(classify(check(probe, "ping://nothing-here.invalid")), ServiceState::down);
}

TEST(HostProbe, ACheckCancelledNeverAnswers) {
    Listener open;
    HostProbe probe;
    bool answered = false;
    probe.cancel(probe.start("tcp://127.0.0.1:" + std::to_string(open.port()), [&](ProbeOutcome) { answered = true; }));
    // A second check bounds the wait.
    check(probe, "dns://localhost");
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_FALSE(answered);
}

TEST(SplitProbe, WebAddressesAndHostChecksGoToTheirOwnProbes) {
    struct Recorder final : ServiceProbe {
        std::vector<std::string> urls;
        std::vector<ProbeId> cancelled;
        ProbeId start(const std::string& url, Done) override {
            urls.push_back(url);
            return urls.size();
        }
        void cancel(ProbeId id) override { cancelled.push_back(id); }
    } web, hosts;
    SplitProbe split(web, hosts);
    split.start("https://nas.lan/", [](ProbeOutcome) {});
    const auto ping = split.start("ping://nas.lan", [](ProbeOutcome) {});
    split.start("dns://nas.lan", [](ProbeOutcome) {});
    EXPECT_EQ(web.urls, std::vector<std::string>{"https://nas.lan/"});
    EXPECT_EQ(hosts.urls, (std::vector<std::string>{"ping://nas.lan", "dns://nas.lan"}));
    split.cancel(ping);
    EXPECT_EQ(hosts.cancelled, std::vector<ServiceProbe::ProbeId>{1});
    EXPECT_TRUE(web.cancelled.empty());
}

}  // namespace
}  // namespace quenzar
