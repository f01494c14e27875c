#include "status/status_alerts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quenzar {
namespace {

using ::testing::ElementsAreArray;

CheckResult make(ServiceState state, int code, std::string error) {
    return CheckResult{state, code, std::move(error), {}, 0};
}

CheckResult seen(char what) {
    if (what == 'u') return make(ServiceState::up, 200, "");
    if (what == 's') return make(ServiceState::slow, 200, "Certificato non attendibile");
    return make(ServiceState::down, 0, "Connessione rifiutata");
}

// One letter a check (u up, s slow, d down) -> the alert titles raised, in order.
TEST(StatusAlerts, OneAlertPerChangeAfterTwoMissesInARow) {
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
        StatusAlerts alerts;
        const CheckTarget target{"a", "http://nas.lan/", "NAS"};
        std::vector<std::string> titles;
        for (const char* p = c.checks; *p != '\0'; ++p) {
            if (auto alert = alerts.observe(target, seen(*p))) {
                EXPECT_EQ(alert->id, "service-a");
                titles.push_back(alert->title);
            }
        }
        EXPECT_THAT(titles, ElementsAreArray(c.titles));
    }
}

TEST(StatusAlerts, TheBodySaysWhatWasSeen) {
    StatusAlerts alerts;
    const CheckTarget target{"a", "https://cloud.lan/", "Cloud"};
    alerts.observe(target, seen('u'));
    alerts.observe(target, make(ServiceState::down, 502, ""));
    auto down = alerts.observe(target, make(ServiceState::down, 0, "Nessuna risposta entro 5 s"));
    ASSERT_TRUE(down);
    EXPECT_EQ(down->body, "Nessuna risposta entro 5 s");
    auto back = alerts.observe(target, seen('s'));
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
    EXPECT_FALSE(alerts.observe(target, seen('d')));  // the new address never answered
    EXPECT_FALSE(alerts.observe(target, seen('d')));

    alerts.observe(target, seen('u'));
    alerts.forget("a");
    alerts.observe(target, seen('d'));
    EXPECT_FALSE(alerts.observe(target, seen('d')));
}

}  // namespace
}  // namespace quenzar
