#include "status/check_scheduler.hpp"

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
using testing::TimedProbe;

constexpr std::int64_t kMinute = 60'000;

std::vector<CheckTarget> targets(int count, const std::string& prefix = "http://host") {
    std::vector<CheckTarget> list;
    for (int i = 0; i < count; ++i) {
        list.push_back({"t" + std::to_string(i), prefix + std::to_string(i) + "/", "Servizio " + std::to_string(i)});
    }
    return list;
}

struct Fixture {
    explicit Fixture(double random = 0.5) : random_value(random) {}
    ManualClock clock;
    ManualProbe probe;
    double random_value;
    std::vector<std::pair<std::string, CheckResult>> results;
    CheckScheduler scheduler{
        probe, clock, ScheduleOptions{},
        [this](const CheckTarget& target, const CheckResult& result) { results.emplace_back(target.id, result); },
        [this] { return random_value; }};
};

TEST(CheckScheduler, NewTargetsAreCheckedAtOnceAFewPerHostHostsTakingTurns) {
    Fixture f;
    f.scheduler.set_visible(true);
    // Six tiles on one server, then two more servers: four on the first at once, the others
    // not held up behind its queue.
    auto list = targets(0);
    for (int i = 0; i < 6; ++i)
        list.push_back({"n" + std::to_string(i), "http://nas.lan:5000/" + std::to_string(i), "N"});
    list.push_back({"x", "http://nas.lan:8080/", "Altra porta"});
    list.push_back({"y", "http://other.lan/", "Altro host"});
    f.scheduler.set_targets(list);
    EXPECT_THAT(f.probe.running_urls(), ::testing::UnorderedElementsAre(
                                            "http://nas.lan:5000/0", "http://nas.lan:5000/1", "http://nas.lan:5000/2",
                                            "http://nas.lan:5000/3", "http://nas.lan:8080/", "http://other.lan/"));
    EXPECT_EQ(f.scheduler.waiting(), 2u);

    // Each answer lets the next waiting check of that server start.
    ASSERT_TRUE(f.probe.answer("http://nas.lan:5000/1", answered(200)));
    EXPECT_EQ(f.probe.started.back(), "http://nas.lan:5000/4");
    f.probe.answer_all(answered(200));
    EXPECT_EQ(f.probe.started.size(), 8u);
    ASSERT_EQ(f.results.size(), 8u);
    EXPECT_EQ(f.results[0].first, "n1");
    EXPECT_EQ(f.results[0].second.state, ServiceState::up);
    EXPECT_EQ(f.results[0].second.checked_at_ms, f.clock.wall_ms());
}

TEST(CheckScheduler, MoreChecksAtOnceAsTheTargetsGrow) {
    // At least sixteen; enough for a round of checks that all wait 5 s to fit in half a minute;
    // never more than the cap.
    const struct {
        int targets;
        std::size_t at_once;
    } cases[] = {{10, 10}, {40, 16}, {200, 34}, {1000, 167}, {5000, 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.targets);
        Fixture f;
        f.scheduler.set_visible(true);
        f.scheduler.set_targets(targets(c.targets));
        EXPECT_EQ(f.scheduler.in_flight(), c.at_once);
    }
}

// 1,000 tiles, each on a server of its own, a tenth of which never answer (the check gives up
// after 5 s), and twenty more tiles on one more server that never answers.
struct LargeDashboard {
    static bool silent(const std::string& url) {
        return url.find(":9999/") != std::string::npos || std::stoi(url.substr(url.rfind(':') + 1)) % 10 == 0;
    }
    LargeDashboard() {
        for (int i = 0; i < 1000; ++i) {
            list.push_back({"t" + std::to_string(i), "http://127.0.0.1:" + std::to_string(20000 + i) + "/", "S"});
        }
        for (int i = 0; i < 20; ++i) {
            list.push_back({"d" + std::to_string(i), "http://127.0.0.1:9999/" + std::to_string(i), "D"});
        }
    }
    ManualClock clock;
    TimedProbe probe{clock, [](const std::string& url) {
                         if (silent(url)) return std::pair{std::int64_t{5000}, failed("Nessuna risposta entro 5 s")};
                         return std::pair{std::int64_t{30}, answered(200, 30)};
                     }};
    std::vector<CheckTarget> list;
    std::map<std::string, std::int64_t> last_result_at;
    CheckScheduler scheduler{
        probe, clock, ScheduleOptions{},
        [this](const CheckTarget& target, const CheckResult&) { last_result_at[target.id] = clock.now(); },
        [] { return 0.5; }};
};

TEST(CheckScheduler, ARoundOfAThousandWithSilentServersEndsWellWithinTheInterval) {
    LargeDashboard d;
    d.scheduler.set_visible(true);
    d.scheduler.set_targets(d.list);
    d.clock.advance(kMinute / 2);
    // Every tile has a result within half the interval: none is left "unknown".
    EXPECT_EQ(d.last_result_at.size(), d.list.size());
    EXPECT_EQ(d.scheduler.in_flight() + d.scheduler.waiting(), 0u);
    // The twenty tiles of the silent server took its answer: four checks, not twenty.
    EXPECT_EQ(std::count_if(d.probe.started.begin(), d.probe.started.end(),
                            [](const std::string& url) { return url.find(":9999/") != std::string::npos; }),
              4);
    EXPECT_LE(d.probe.most_at_once, 256u);
}

TEST(CheckScheduler, ServersThatNeverAnswerAreBackedOff) {
    LargeDashboard d;
    d.scheduler.set_visible(true);
    d.scheduler.set_targets(d.list);
    // Round by round (every minute with this jitter), the checks sent to silent servers:
    // the second miss in a row is still checked (it is what an alert waits for), then they are
    // left out of 1, 3, 7 rounds, and at most ten minutes apart.
    std::vector<std::size_t> silent_per_round;
    std::size_t seen = 0;
    for (int round = 0; round < 16; ++round) {
        // Rounds come at every whole minute; each window ends half a minute after one.
        d.clock.advance(round == 0 ? kMinute / 2 : kMinute);
        std::size_t silent = 0;
        for (std::size_t i = seen; i < d.probe.started.size(); ++i)
            silent += LargeDashboard::silent(d.probe.started[i]);
        seen = d.probe.started.size();
        silent_per_round.push_back(silent);
    }
    const std::size_t all = 104;  // a hundred servers of their own, four checks of the shared one
    EXPECT_THAT(silent_per_round, ElementsAre(all, all, 0, all, 0, 0, 0, all, 0, 0, 0, 0, 0, 0, 0, all));
    // The servers that answer are checked every round all the same.
    EXPECT_EQ(d.probe.started.size(), 16u * 900u + 5u * all);
}

TEST(CheckScheduler, RoundsComeEveryIntervalWithinTheJitter) {
    // The random value in [0, 1) moves each round by up to a tenth of the interval either way.
    const struct {
        double random;
        std::int64_t delay;
    } cases[] = {{0.0, 54'000}, {0.5, 60'000}, {0.999, 65'988}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.random);
        Fixture f(c.random);
        f.scheduler.set_visible(true);
        f.scheduler.set_targets(targets(1));
        f.probe.answer_all(answered(200));
        f.clock.advance(c.delay - 1);
        EXPECT_THAT(f.probe.running, IsEmpty());
        f.clock.advance(1);
        EXPECT_THAT(f.probe.running_urls(), ElementsAre("http://host0/"));
        // And the next one as far again.
        f.probe.answer_all(answered(200));
        f.clock.advance(c.delay);
        EXPECT_EQ(f.probe.started.size(), 3u);
    }
}

TEST(CheckScheduler, ACheckStillRunningIsNotStartedTwice) {
    Fixture f;
    f.scheduler.set_visible(true);
    f.scheduler.set_targets(targets(1));
    f.clock.advance(kMinute);  // the first check has not answered yet
    f.scheduler.set_visible(false);
    f.scheduler.set_visible(true);
    EXPECT_EQ(f.probe.started.size(), 1u);
    EXPECT_EQ(f.scheduler.in_flight(), 1u);
}

TEST(CheckScheduler, AHiddenWindowChecksNothingUnlessAlertsAreWanted) {
    Fixture f;
    f.scheduler.set_targets(targets(2));
    // Not visible yet: nothing is checked, nothing planned.
    EXPECT_THAT(f.probe.started, IsEmpty());
    EXPECT_FALSE(f.scheduler.round_planned());

    f.scheduler.set_visible(true);
    EXPECT_EQ(f.probe.started.size(), 2u);
    f.probe.answer_all(answered(200));
    f.scheduler.set_visible(false);
    f.clock.advance(60 * kMinute);
    EXPECT_EQ(f.probe.started.size(), 2u);

    // With alerts wanted, a round every five minutes.
    f.scheduler.set_hidden_checks(true);
    f.clock.advance(5 * kMinute - 1);
    EXPECT_EQ(f.probe.started.size(), 2u);
    f.clock.advance(1);
    EXPECT_EQ(f.probe.started.size(), 4u);
    f.probe.answer_all(answered(200));

    // Visible again: every target at once, then by the minute.
    f.clock.advance(kMinute);
    f.scheduler.set_visible(true);
    EXPECT_EQ(f.probe.started.size(), 6u);
    f.probe.answer_all(answered(200));
    f.clock.advance(kMinute);
    EXPECT_EQ(f.probe.started.size(), 8u);
}

TEST(CheckScheduler, HidingDropsTheWaitingChecksAndLetsRunningOnesFinish) {
    Fixture f;
    f.scheduler.set_visible(true);
    f.scheduler.set_targets(targets(6, "http://nas.lan/"));  // one server: four at once
    f.scheduler.set_visible(false);
    EXPECT_EQ(f.scheduler.waiting(), 0u);
    f.probe.answer_all(answered(200));
    EXPECT_EQ(f.probe.started.size(), 4u);
    EXPECT_EQ(f.results.size(), 4u);
}

TEST(CheckScheduler, ChangedTargetsAreCheckedAtOnceAndGoneOnesForgotten) {
    Fixture f;
    f.scheduler.set_visible(true);
    f.scheduler.set_targets(targets(3));
    f.probe.answer("http://host0/", answered(200));
    ASSERT_NE(f.scheduler.last_result("t0"), nullptr);

    auto next = targets(3);
    next[0].name = "Nuovo nome";        // same address: no new check, result kept
    next[1].url = "http://elsewhere/";  // new address: its running check stops, a new one starts
    next.erase(next.begin() + 2);       // gone: its check stops
    next.push_back({"t9", "http://new/", "Nuovo"});
    f.scheduler.set_targets(next);

    EXPECT_THAT(f.probe.cancelled, ElementsAre("http://host1/", "http://host2/"));
    EXPECT_THAT(f.probe.running_urls(), ElementsAre("http://elsewhere/", "http://new/"));
    ASSERT_NE(f.scheduler.last_result("t0"), nullptr);
    EXPECT_EQ(f.scheduler.target("t0")->name, "Nuovo nome");
    EXPECT_EQ(f.scheduler.target("t2"), nullptr);

    // Changing the address forgets the old result.
    next[0].url = "http://moved/";
    f.scheduler.set_targets(next);
    EXPECT_EQ(f.scheduler.last_result("t0"), nullptr);
}

TEST(CheckScheduler, NoTargetsMeansNoChecksAndNoTimer) {
    Fixture f;
    f.scheduler.set_visible(true);
    f.scheduler.set_hidden_checks(true);
    f.scheduler.set_targets(targets(20));
    EXPECT_TRUE(f.scheduler.round_planned());
    EXPECT_EQ(f.scheduler.waiting(), 4u);
    f.scheduler.set_targets({});
    EXPECT_EQ(f.scheduler.in_flight(), 0u);
    EXPECT_EQ(f.scheduler.waiting(), 0u);
    EXPECT_FALSE(f.scheduler.round_planned());
    EXPECT_EQ(f.clock.pending(), 0u);
    EXPECT_EQ(f.probe.cancelled.size(), 16u);
    f.clock.advance(10 * kMinute);
    EXPECT_EQ(f.probe.started.size(), 16u);
    EXPECT_THAT(f.results, IsEmpty());
}

TEST(CheckScheduler, StoppingRunningChecksWhenDestroyed) {
    ManualClock clock;
    ManualProbe probe;
    {
        CheckScheduler scheduler(probe, clock, ScheduleOptions{}, nullptr, [] { return 0.5; });
        scheduler.set_visible(true);
        scheduler.set_targets(targets(2));
    }
    EXPECT_THAT(probe.running, IsEmpty());
    EXPECT_EQ(clock.pending(), 0u);
}

TEST(CheckScheduler, ATargetsOptionsReachTheProbeAndNewOnesAreCheckedAtOnce) {
    Fixture f;
    f.scheduler.set_visible(true);
    const CheckOptions first{{503}, std::chrono::milliseconds(10000)};
    f.scheduler.set_targets({{"a", "http://nas.lan/", "NAS", false, first}});
    ASSERT_THAT(f.probe.started_options, ElementsAre(first));
    f.probe.answer_all(answered(503));
    // The same options: nothing new; other options for the same address: checked again with them.
    f.scheduler.set_targets({{"a", "http://nas.lan/", "NAS", false, first}});
    EXPECT_EQ(f.probe.started_options.size(), 1u);
    const CheckOptions second{{502, 503}, std::nullopt};
    f.scheduler.set_targets({{"a", "http://nas.lan/", "NAS", false, second}});
    EXPECT_THAT(f.probe.started_options, ElementsAre(first, second));
}

}  // namespace
}  // namespace quenzar
