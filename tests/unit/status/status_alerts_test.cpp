#include "status/status_alerts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quenzar {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr std::int64_t kMinute = 60'000;

CheckResult make(ServiceState state, int code, std::string error) {
    return CheckResult{state, code, std::move(error), {}, 0, ""};
}

CheckResult seen(char what) {
    if (what == 'u') return make(ServiceState::up, 200, "");
    if (what == 's') return make(ServiceState::slow, 200, "Certificato non attendibile");
    return make(ServiceState::down, 0, "Connessione rifiutata");
}

// Checks one service, one letter a check (u up, s slow, d down), `step` apart; the titles told.
std::vector<std::string> titles_of(const char* checks, std::int64_t step) {
    StatusAlerts alerts;
    const CheckTarget target{"a", "http://nas.lan/", "NAS"};
    std::vector<std::string> titles;
    std::int64_t now = 0;
    for (const char* p = checks; *p != '\0'; ++p, now += step) {
        const std::string host = alerts.observe(target, seen(*p));
        EXPECT_EQ(host, "nas.lan");
        if (auto alert = alerts.review(host, now)) {
            EXPECT_EQ(alert->id, "services-nas.lan");
            titles.push_back(alert->title);
        }
    }
    return titles;
}

TEST(StatusAlerts, OneAlertPerChangeAfterTwoMissesInARow) {
    // Checks eleven minutes apart: each change is told.
    const struct {
        const char* checks;
        std::vector<std::string> titles;
    } cases[] = {
        {"udd", {"NAS non risponde"}},
        {"uddddd", {"NAS non risponde"}},
        {"uddu", {"NAS non risponde", "NAS risponde di nuovo"}},
        {"udduudd", {"NAS non risponde", "NAS risponde di nuovo", "NAS non risponde"}},
        {"sdd", {"NAS non risponde"}},
        {"udud", {}},  // never two misses in a row
        {"ud", {}},
        {"dddd", {}},  // down since the start: nothing to say
        {"ddu", {}},   // and coming up is not news either
        {"ddudd", {"NAS non risponde"}},
        {"uus", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.checks);
        EXPECT_THAT(titles_of(c.checks, 11 * kMinute), ElementsAreArray(c.titles));
    }
}

TEST(StatusAlerts, AFlappingServiceIsToldEachKindOfChangeOnceInTenMinutes) {
    // A check a minute: down, back, then down and back again within ten minutes of the first.
    EXPECT_THAT(titles_of("udduudduudduu", kMinute), ElementsAre("NAS non risponde", "NAS risponde di nuovo"));
    // Once the quiet time is over, what changed since is told, once.
    EXPECT_THAT(titles_of("uddudduuuuudddd", kMinute),
                ElementsAre("NAS non risponde", "NAS risponde di nuovo", "NAS non risponde"));
    // Down again soon after: not told while it stays within the quiet time.
    EXPECT_THAT(titles_of("uddudd", kMinute), ElementsAre("NAS non risponde", "NAS risponde di nuovo"));
}

TEST(StatusAlerts, TheServicesOfOneHostAreToldAsOne) {
    StatusAlerts alerts;
    std::vector<CheckTarget> targets;
    for (int i = 0; i < 20; ++i) {
        targets.push_back({"n" + std::to_string(i), "http://nas.local:" + std::to_string(5000 + i) + "/",
                           "Servizio " + std::to_string(i)});
    }
    const CheckTarget other{"o", "https://router.lan/", "Router"};
    std::vector<std::string> told;
    const auto round = [&](std::int64_t now, int down_from, bool router_down) {
        for (int i = 0; i < 20; ++i) alerts.observe(targets[i], seen(i >= down_from ? 'd' : 'u'));
        alerts.observe(other, seen(router_down ? 'd' : 'u'));
        for (const char* host : {"nas.local", "router.lan"}) {
            if (auto alert = alerts.review(host, now))
                told.push_back(alert->id + " | " + alert->title + " | " + alert->body);
        }
    };
    // The host flaps every other check for forty checks, a second apart.
    round(0, 20, false);
    for (int i = 1; i <= 40; ++i) round(i * 1000, (i / 2) % 2 == 1 ? 17 : 20, i >= 3);
    EXPECT_THAT(told, ElementsAre("services-nas.local | 3 servizi su nas.local non rispondono | Servizio 17, "
                                  "Servizio 18, Servizio 19",
                                  "services-nas.local | 3 servizi su nas.local rispondono di nuovo | Servizio 17, "
                                  "Servizio 18, Servizio 19",
                                  "services-router.lan | Router non risponde | Connessione rifiutata"));
}

TEST(StatusAlerts, TheBodySaysWhatWasSeen) {
    StatusAlerts alerts;
    const CheckTarget target{"a", "https://cloud.lan/", "Cloud"};
    alerts.observe(target, seen('u'));
    alerts.observe(target, make(ServiceState::down, 502, ""));
    alerts.observe(target, make(ServiceState::down, 0, "Nessuna risposta entro 5 s"));
    auto down = alerts.review("cloud.lan", 0);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->body, "Nessuna risposta entro 5 s");
    alerts.observe(target, seen('s'));
    auto back = alerts.review("cloud.lan", 1);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, "Cloud risponde di nuovo");
    EXPECT_EQ(back->body, "HTTP 200 · Certificato non attendibile");
}

TEST(StatusAlerts, AnotherAddressOrAForgottenTargetStartsAfresh) {
    StatusAlerts alerts;
    CheckTarget target{"a", "http://one/", "Uno"};
    alerts.observe(target, seen('u'));
    alerts.observe(target, seen('d'));
    target.url = "http://two/";
    alerts.observe(target, seen('d'));  // the new address never answered
    alerts.observe(target, seen('d'));
    EXPECT_FALSE(alerts.review("one", 0));
    EXPECT_FALSE(alerts.review("two", 0));

    alerts.observe(target, seen('u'));
    alerts.forget("a");
    alerts.observe(target, seen('d'));
    alerts.observe(target, seen('d'));
    EXPECT_FALSE(alerts.review("two", 0));
}

}  // namespace
}  // namespace quenzar
