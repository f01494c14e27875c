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
using testing::ManualClock;
using testing::ManualProbe;

struct Fixture {
    ManualClock clock;
    ManualProbe probe;
    std::vector<nlohmann::json> pages;
    std::vector<std::string> alerts;
    ServiceStatus status{probe, clock, ServiceStatusOptions{},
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
    f.clock.advance(50);
    ASSERT_EQ(f.pages.size(), 1u);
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
    f.status.set_targets({kTwo[1]}, true);
    f.clock.advance(1000);
    ASSERT_EQ(f.pages.size(), 1u);
    ASSERT_EQ(f.pages[0].size(), 1u);
    EXPECT_EQ(f.pages[0][0]["id"], "b");
}

TEST(ServiceStatus, AlertsOnlyWhileNotificationsAreOn) {
    Fixture f;
    const auto round = [&](const ProbeOutcome& outcome) {
        f.clock.advance(70'000);  // past the next round, whatever the jitter
        f.probe.answer_all(outcome);
    };
    f.status.set_visible(true);
    f.status.set_targets({kTwo[0]}, true);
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

TEST(ServiceStatus, HiddenWindowChecksOnlyForNotifications) {
    Fixture f;
    f.status.set_targets(kTwo, false);
    f.status.set_visible(true);
    f.probe.answer_all(answered(200));
    f.status.set_visible(false);
    f.clock.advance(3'600'000);
    EXPECT_EQ(f.probe.started.size(), 2u);
    f.status.set_targets(kTwo, true);
    f.clock.advance(330'000);
    EXPECT_EQ(f.probe.started.size(), 4u);
}

TEST(ServiceStatus, TargetsFromThePage) {
    const auto parsed = targets_from_json(nlohmann::json::parse(R"([
        {"id":"a","url":"https://cloud.lan:8443/x","name":"Cloud"},
        {"id":"b","url":"ftp://files.lan/","name":"FTP"},
        {"id":"c","url":"file:///etc/passwd","name":"File"},
        {"id":"d","url":"HTTP://Upper.lan","name":"Upper"},
        {"id":"e","url":"http:///nohost","name":"Senza host"},
        {"id":"f","url":"not a url","name":"Testo"}])"));
    ASSERT_TRUE(parsed) << parsed.error();
    std::vector<std::string> ids;
    for (const auto& target : parsed.value()) ids.push_back(target.id);
    EXPECT_THAT(ids, ElementsAre("a", "d"));

    for (const char* bad :
         {R"({"id":"a"})", R"([{"id":"a","url":"http://x/"}])", R"([{"id":"","url":"http://x/","name":"n"}])",
          R"([{"id":1,"url":"http://x/","name":"n"}])", R"([3])"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(targets_from_json(nlohmann::json::parse(bad)));
    }
}

}  // namespace
}  // namespace quenzar
