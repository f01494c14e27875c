/*
 * Drives ServiceStatus with a clock, a probe and a classifier that move only when a test tells
 * them to, so minutes of checking pass in no time. Targets go in through set_targets; the test
 * answers the checks the probe has started, then advances the clock, and the results gathered so
 * far arrive in pages as one JSON array and any alerts as text. A host whose name decides nothing
 * first waits for the classifier. The last tests cover the readers that turn the page's JSON into
 * targets, options and pins.
 */
#include "status/service_status.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes.hpp"

namespace quenzar {
namespace {

using testing::answered;
using ::testing::ElementsAre;
using testing::failed;
using ::testing::IsEmpty;
using testing::ManualClassifier;
using testing::ManualClock;
using testing::ManualProbe;

// status is declared last because it is built from the members above and its callbacks write to
// pages and alerts; being last, it is also destroyed first. The callbacks hold a pointer to the
// Fixture, so one must not be copied or moved.
struct Fixture {
    ManualClock clock;
    ManualProbe probe;
    ManualClassifier classifier;
    std::vector<nlohmann::json> pages;
    std::vector<std::string> alerts;
    ServiceStatus status{probe,
                         clock,
                         classifier,
                         ServiceStatusOptions{},
                         [this](nlohmann::json results) { pages.push_back(std::move(results)); },
                         [this](const StatusAlert& alert) { alerts.push_back(alert.title + " | " + alert.body); }};
};

const std::vector<CheckTarget> kTwo = {{"a", "http://a.lan/", "Alfa"}, {"b", "https://b.lan/", "Beta"}};

TEST(ServiceStatus, ResultsCloseTogetherReachThePageAsOneUpdate) {
    Fixture f;
    f.status.set_visible(true);
    EXPECT_THAT(f.status.set_targets(kTwo, true), IsEmpty());
    f.probe.answer("http://a.lan/", answered(200, 35));
    f.clock.advance(50);
    f.probe.answer("https://b.lan/", failed("Connessione rifiutata"));
    EXPECT_THAT(f.pages, IsEmpty());
    // The update goes out 100 ms after the first result and 50 ms after the second: a later result
    // joins the wait and doesn't restart it.
    f.clock.advance(50);
    ASSERT_EQ(f.pages.size(), 1u);
    // Each entry keeps the time of its own result, so b is 50 ms later than a although they travel
    // together. A failed connection has code 0.
    const nlohmann::json expected = nlohmann::json::parse(R"([
        {"id":"a","status":"up","code":200,"error":"","ms":35,"checked":1700000000000},
        {"id":"b","status":"down","code":0,"error":"Connessione rifiutata","ms":3,"checked":1700000000050}])");
    EXPECT_EQ(f.pages[0], expected);

    // The page asking again (after a reload) gets what is known at once.
    EXPECT_EQ(f.status.set_targets(kTwo, true), expected);
}

TEST(ServiceStatus, ResultsOfTargetsGoneMeanwhileNeverReachThePage) {
    Fixture f;
    f.status.set_visible(true);
    f.status.set_targets(kTwo, true);
    f.probe.answer("http://a.lan/", answered(200));
    f.probe.answer("https://b.lan/", answered(200));
    // The target a is dropped while its result still waits to be sent, so the update must leave it
    // out.
    f.status.set_targets({kTwo[1]}, true);
    f.clock.advance(1000);
    ASSERT_EQ(f.pages.size(), 1u);
    ASSERT_EQ(f.pages[0].size(), 1u);
    EXPECT_EQ(f.pages[0][0]["id"], "b");
}

TEST(ServiceStatus, AlertsOnlyWhileNotificationsAreOn) {
    Fixture f;
    // Past the next round, whatever the jitter; a round without a check (backed off) is skipped.
    const auto round = [&](const ProbeOutcome& outcome) {
        do {
            f.clock.advance(70'000);
        } while (f.probe.running.empty());
        f.probe.answer_all(outcome);
        f.clock.advance(100);
    };
    f.status.set_visible(true);
    f.status.set_targets({kTwo[0]}, true);
    // The first answer only sets the starting state and is not told. The two misses that follow
    // bring one alert between them, and the recovery quotes its HTTP code, 204 being as good as
    // 200.
    f.probe.answer_all(answered(200));
    round(failed("Connessione rifiutata"));
    round(failed("Connessione rifiutata"));
    round(answered(204));
    EXPECT_THAT(f.alerts,
                ElementsAre("Alfa non risponde | Connessione rifiutata", "Alfa risponde di nuovo | HTTP 204"));

    // Off: nothing is said.
    f.status.set_targets({kTwo[0]}, false);
    round(failed("Connessione rifiutata"));
    round(failed("Connessione rifiutata"));
    EXPECT_EQ(f.alerts.size(), 2u);
    // On again: a service that went down while they were off is like one down at start-up.
    f.status.set_targets({kTwo[0]}, true);
    round(answered(200));
    EXPECT_EQ(f.alerts.size(), 2u);
}

TEST(ServiceStatus, TheServicesOfAHostAreToldOnceAllItsChecksAreIn) {
    Fixture f;
    // Three services share the host nas.lan in spite of different ports and schemes, and the
    // router stands apart.
    const std::vector<CheckTarget> nas = {{"a", "http://nas.lan:5000/", "Foto"},
                                          {"b", "http://nas.lan:8080/", "File"},
                                          {"c", "https://nas.lan/", "Pannello"},
                                          {"r", "http://router.lan/", "Router"}};
    f.status.set_visible(true);
    f.status.set_targets(nas, true);
    f.probe.answer_all(answered(200));
    for (int miss = 0; miss < 2; ++miss) {
        f.clock.advance(70'000);
        // The checks of one host end far apart: nothing is told while one is still running.
        f.probe.answer("http://nas.lan:5000/", failed("Connessione rifiutata"));
        f.probe.answer("http://router.lan/", answered(200));
        f.clock.advance(3000);
        f.probe.answer("http://nas.lan:8080/", failed("Connessione rifiutata"));
        f.clock.advance(3000);
        // In the second round Foto and File have missed twice, but Pannello on the same host is
        // still running. That nothing has been told by then also shows that one full round of
        // misses is not enough.
        EXPECT_THAT(f.alerts, IsEmpty());
        f.probe.answer("https://nas.lan/", failed("Nessuna risposta entro 5 s"));
        f.clock.advance(100);
    }
    // One alert names the three services in the order of the targets and leaves out their separate
    // errors.
    EXPECT_THAT(f.alerts, ElementsAre("3 servizi su nas.lan non rispondono | Foto, File, Pannello"));
}

TEST(ServiceStatus, PublicHostsAreLeftUncheckedUnlessTheTileAsks) {
    Fixture f;
    f.status.set_visible(true);
    // The last field asks for a check even on a public host, which is why portal is probed at once
    // and shop is not.
    const std::vector<CheckTarget> list = {
        {"own", "http://127.0.0.1:8080/", "Loopback", false},
        {"shop", "https://shop.example.invalid/", "Negozio", false},
        {"asked", "https://portal.example.invalid/", "Portale", true},
        {"corp", "http://nas.corp.test/", "Nas", false},
        {"corp2", "http://nas.corp.test:81/", "Nas 2", false},
        {"cdn", "http://cdn.corp.test/", "Cdn", false},
    };
    const auto known = f.status.set_targets(list, true);
    // Addresses and names that say enough are decided at once: the public one is "off" already.
    ASSERT_EQ(known.size(), 1u);
    EXPECT_EQ(known[0]["id"], "shop");
    EXPECT_EQ(known[0]["status"], "off");
    EXPECT_THAT(f.probe.running_urls(),
                ::testing::UnorderedElementsAre("http://127.0.0.1:8080/", "https://portal.example.invalid/"));
    // Other names are asked about once each, and wait unchecked until answered.
    EXPECT_THAT(f.classifier.asked, ::testing::UnorderedElementsAre("nas.corp.test", "cdn.corp.test"));
    // One verdict releases both targets on this host, ports 80 and 81.
    f.classifier.answer("nas.corp.test", true);
    f.classifier.answer("cdn.corp.test", false);
    EXPECT_THAT(f.probe.running_urls(),
                ::testing::UnorderedElementsAre("http://127.0.0.1:8080/", "https://portal.example.invalid/",
                                                "http://nas.corp.test/", "http://nas.corp.test:81/"));
    f.clock.advance(100);
    ASSERT_EQ(f.pages.size(), 1u);
    // Only cdn is new: shop was already in the list returned by set_targets, and the running
    // checks have no results yet.
    ASSERT_EQ(f.pages[0].size(), 1u);
    EXPECT_EQ(f.pages[0][0]["id"], "cdn");
    EXPECT_EQ(f.pages[0][0]["status"], "off");
    // Later rounds never touch them either.
    f.probe.answer_all(answered(200));
    // This is 700 s, longer than the ten minutes after which names may be asked again; the count
    // of questions below stays at 2 because the window wasn't shown anew.
    f.clock.advance(10 * 70'000);
    for (const auto& url : f.probe.started) {
        EXPECT_EQ(url.find("shop."), std::string::npos);
        EXPECT_EQ(url.find("cdn."), std::string::npos);
    }
    EXPECT_EQ(f.classifier.asked.size(), 2u);
}

TEST(ServiceStatus, NamesAreLookedUpAgainWhenShownTenMinutesLater) {
    Fixture f;
    f.status.set_visible(true);
    f.status.set_targets({{"corp", "http://nas.corp.test/", "Nas", false}}, false);
    f.classifier.answer("nas.corp.test", false);
    EXPECT_THAT(f.probe.started, IsEmpty());
    // Shown again soon: nothing asked.
    f.clock.advance(60'000);
    // Hiding and showing is what gives a lookup the chance to be repeated; at 60 s the verdict is
    // still fresh, at 660 s it is not.
    f.status.set_visible(false);
    f.status.set_visible(true);
    EXPECT_EQ(f.classifier.asked.size(), 1u);
    // Later (at home again): asked again, and now checked.
    f.clock.advance(10 * 60'000);
    f.status.set_visible(false);
    f.status.set_visible(true);
    ASSERT_EQ(f.classifier.asked.size(), 2u);
    EXPECT_THAT(f.probe.started, IsEmpty());  // the old verdict holds until the answer
    f.classifier.answer("nas.corp.test", true);
    EXPECT_THAT(f.probe.running_urls(), ElementsAre("http://nas.corp.test/"));
}

TEST(ServiceStatus, APinnedCertificateReachesTheProbeAndItsServerIsCheckedAgain) {
    Fixture f;
    f.status.set_visible(true);
    const std::vector<CheckTarget> list = {{"a", "https://nas.lan:8443/", "Nas"}, {"b", "https://cloud.lan/", "Cloud"}};
    f.status.set_targets(list, true);
    ProbeOutcome untrusted = answered(200);
    // The site answers 200, yet the certificate makes it slow rather than up, and the result
    // carries the certificate and endpoint, the two halves of a pin.
    untrusted.untrusted_certificate = true;
    untrusted.error = "Certificato non attendibile";
    untrusted.certificate = "ab12";
    f.probe.answer_all(untrusted);
    f.clock.advance(100);
    ASSERT_EQ(f.pages.size(), 1u);
    std::map<std::string, nlohmann::json> by_id;
    for (const auto& result : f.pages[0]) by_id[result["id"]] = result;
    EXPECT_EQ(by_id["a"]["status"], "slow");
    EXPECT_EQ(by_id["a"]["certificate"], "ab12");
    EXPECT_EQ(by_id["a"]["endpoint"], "nas.lan:8443");
    EXPECT_EQ(by_id["b"]["endpoint"], "cloud.lan:443");

    // The key is the endpoint from the result, port included. Only the server whose pin changed is
    // checked again, so cloud.lan stays idle.
    f.status.set_targets(list, true, {{"nas.lan:8443", "ab12"}});
    EXPECT_EQ(f.probe.pinned, (PinnedCertificates{{"nas.lan:8443", "ab12"}}));
    EXPECT_THAT(f.probe.running_urls(), ElementsAre("https://nas.lan:8443/"));
    // The same pins again check nothing.
    f.probe.answer_all(answered(200));
    f.status.set_targets(list, true, {{"nas.lan:8443", "ab12"}});
    EXPECT_THAT(f.probe.running, IsEmpty());
}

TEST(ServiceStatus, HiddenWindowChecksOnlyForNotifications) {
    Fixture f;
    f.status.set_targets(kTwo, false);
    f.status.set_visible(true);
    f.probe.answer_all(answered(200));
    f.status.set_visible(false);
    f.clock.advance(3'600'000);
    // An hour hidden with notifications off adds nothing to the first two checks.
    EXPECT_EQ(f.probe.started.size(), 2u);
    f.status.set_targets(kTwo, true);
    f.clock.advance(330'000);
    // With notifications on, 330 s add one check for each target: 2 + 2 = 4.
    EXPECT_EQ(f.probe.started.size(), 4u);
}

TEST(ServiceStatus, TargetsFromThePage) {
    // A target with a URL that can't be checked is skipped without an error, and so is one with
    // check set to false, while the rest keep their order. A tcp URL needs a port; ping and dns
    // need just a host.
    const auto parsed = targets_from_json(nlohmann::json::parse(R"([
        {"id":"a","url":"https://cloud.lan:8443/x","name":"Cloud"},
        {"id":"b","url":"ftp://files.lan/","name":"FTP"},
        {"id":"c","url":"file:///etc/passwd","name":"File"},
        {"id":"d","url":"HTTP://Upper.lan","name":"Upper"},
        {"id":"e","url":"http:///nohost","name":"Senza host"},
        {"id":"f","url":"not a url","name":"Testo"},
        {"id":"g","url":"https://shop.example.invalid/","name":"Sempre","check":true},
        {"id":"h","url":"https://off.lan/","name":"Spento","check":false},
        {"id":"i","url":"tcp://nas.lan:22","name":"SSH","check":true},
        {"id":"j","url":"ping://router.lan","name":"Router","check":true},
        {"id":"k","url":"dns://nas.lan","name":"Nome","check":true},
        {"id":"l","url":"tcp://nas.lan","name":"Senza porta","check":true},
        {"id":"m","url":"udp://nas.lan:53","name":"UDP","check":true}])"));
    ASSERT_TRUE(parsed) << parsed.error();
    std::vector<std::string> ids;
    // The mark shows check:true, so one list tests both which targets stay and which are always
    // checked.
    for (const auto& target : parsed.value()) ids.push_back(target.id + (target.always ? "!" : ""));
    EXPECT_THAT(ids, ElementsAre("a", "d", "g!", "i!", "j!", "k!"));

    // Faults of shape, unlike unusable URLs, refuse the whole list: no array, a missing name, an
    // empty or numeric id, an entry that is no object, a check that is no boolean.
    for (const char* bad : {R"({"id":"a"})", R"([{"id":"a","url":"http://x/"}])",
                            R"([{"id":"","url":"http://x/","name":"n"}])", R"([{"id":1,"url":"http://x/","name":"n"}])",
                            R"([3])", R"([{"id":"a","url":"http://x/","name":"n","check":"yes"}])"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(targets_from_json(nlohmann::json::parse(bad)));
    }
}

TEST(ServiceStatus, CheckOptionsFromThePage) {
    using std::chrono::milliseconds;
    // The fields text is spliced into a target. Timeouts are seconds from 1 to 60, fractions
    // included, so 1.5 becomes 1500 ms, while 0.5 and 61 leave the limit unset. In the mixed
    // accept list the text, 99, 600, 2.5 and null drop out, leaving 503 and 502 in order.
    const struct {
        const char* fields;
        std::vector<int> accept;
        std::optional<milliseconds> limit;
    } cases[] = {
        {R"("accept":[401,503],"timeout":10)", {401, 503}, milliseconds(10000)},
        {R"("timeout":1.5)", {}, milliseconds(1500)},
        {R"("timeout":60)", {}, milliseconds(60000)},
        // Wrong kinds and values out of range are left out; the rest of the target stands.
        {R"("timeout":0.5)", {}, std::nullopt},
        {R"("timeout":61)", {}, std::nullopt},
        {R"("timeout":"10")", {}, std::nullopt},
        {R"("timeout":null)", {}, std::nullopt},
        {R"("accept":503)", {}, std::nullopt},
        {R"("accept":[503,"401",99,600,2.5,null,502])", {503, 502}, std::nullopt},
        {R"("accept":{"503":true})", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        const auto parsed = targets_from_json(nlohmann::json::parse(
            std::string(R"([{"id":"a","url":"http://nas.lan/","name":"NAS",)") + c.fields + "}]"));
        ASSERT_TRUE(parsed) << parsed.error();
        ASSERT_EQ(parsed.value().size(), 1u);
        EXPECT_EQ(parsed.value()[0].options.accept, c.accept);
        EXPECT_EQ(parsed.value()[0].options.limit, c.limit);
    }
}

TEST(ServiceStatus, PinsFromThePage) {
    const auto pins = pins_from_json(nlohmann::json::parse(R"({"nas.lan:8443":"ab12","[::1]:443":"cd34"})"));
    ASSERT_TRUE(pins) << pins.error();
    EXPECT_EQ(pins.value(), (PinnedCertificates{{"nas.lan:8443", "ab12"}, {"[::1]:443", "cd34"}}));
    // One value that is not a string refuses the whole object.
    EXPECT_FALSE(pins_from_json(nlohmann::json::parse(R"({"nas.lan:8443":1})")));
    EXPECT_FALSE(pins_from_json(nlohmann::json::parse(R"(["ab12"])")));
}

}  // namespace
}  // namespace quenzar
