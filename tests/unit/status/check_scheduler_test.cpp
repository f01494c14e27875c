#include "status/check_scheduler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes.hpp"

namespace quenzar {
namespace {

using testing::answered;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ManualClock;
using testing::ManualProbe;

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

TEST(CheckScheduler, NewTargetsAreCheckedAtOnceFourAtATimeInOrder) {
    Fixture f;
    f.scheduler.set_visible(true);
    f.scheduler.set_targets(targets(6));
    EXPECT_THAT(f.probe.running_urls(),
                ElementsAre("http://host0/", "http://host1/", "http://host2/", "http://host3/"));
    EXPECT_EQ(f.scheduler.waiting(), 2u);

    // Each answer lets the next waiting check start.
    ASSERT_TRUE(f.probe.answer("http://host1/", answered(200)));
    EXPECT_THAT(f.probe.running_urls(),
                ElementsAre("http://host0/", "http://host2/", "http://host3/", "http://host4/"));
    f.probe.answer_all(answered(200));
    EXPECT_THAT(f.probe.started, ElementsAre("http://host0/", "http://host1/", "http://host2/", "http://host3/",
                                             "http://host4/", "http://host5/"));
    ASSERT_EQ(f.results.size(), 6u);
    EXPECT_EQ(f.results[0].first, "t1");
    EXPECT_EQ(f.results[0].second.state, ServiceState::up);
    EXPECT_EQ(f.results[0].second.checked_at_ms, f.clock.wall_ms());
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
    f.scheduler.set_targets(targets(6));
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
    f.scheduler.set_targets(targets(5));
    EXPECT_TRUE(f.scheduler.round_planned());
    f.scheduler.set_targets({});
    EXPECT_EQ(f.scheduler.in_flight(), 0u);
    EXPECT_EQ(f.scheduler.waiting(), 0u);
    EXPECT_FALSE(f.scheduler.round_planned());
    EXPECT_EQ(f.clock.pending(), 0u);
    EXPECT_EQ(f.probe.cancelled.size(), 4u);
    f.clock.advance(10 * kMinute);
    EXPECT_EQ(f.probe.started.size(), 4u);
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

}  // namespace
}  // namespace quenzar
