/*
 * Drives a MachineWatch with a clock moved by hand and a reader that answers only when told to, so
 * no real time passes and no network is used. Setting targets starts reads, the test answers them,
 * and results reach the sent list once the clock has moved on a little, which is why an advance
 * comes before each look at it. The tests cover when reads start, what is remembered between them,
 * and what stops them.
 */
#include "machines/machine_watch.hpp"

#include <gtest/gtest.h>

#include "status/fakes.hpp"

namespace quenzar {
namespace {

using testing::ManualClock;

class FakeReader final : public MachineReader {
public:
    // A read that has begun and is held open, with the callback that will finish it.
    struct Started {
        ReadId id;
        MachineTarget machine;
        Done done;
    };
    ReadId read(const MachineTarget& machine, Done done) override {
        started.push_back(Started{next_, machine, std::move(done)});
        return next_++;
    }
    // Only notes the id. The read stays in the started list, so a test can still answer it late,
    // as a real answer already on its way might arrive.
    void cancel(ReadId id) override { cancelled.push_back(id); }
    // Answers the oldest read still waiting.
    void answer(Result<MachineReading> reading) {
        // In a helper this assertion ends only the helper; the calling test goes on, marked as
        // failed.
        ASSERT_FALSE(started.empty());
        // The read is taken out of the list before its callback runs, because the callback may
        // start another read and so change the list.
        Started read = std::move(started.front());
        started.erase(started.begin());
        read.done(std::move(reading));
    }
    // Reads not yet answered, oldest first, including cancelled ones; its size tells whether the
    // watch has a read open.
    std::vector<Started> started;
    std::vector<ReadId> cancelled;
    ReadId next_ = 1;
};

// Total and idle are cumulative counters, so a CPU figure comes only from the difference between
// two of these. Memory is a fixed 40, known from the first read on.
MachineReading cpu_reading(double total, double idle, std::int64_t at) {
    MachineReading reading;
    reading.at_ms = at;
    reading.cpu_total = total;
    reading.cpu_idle = idle;
    reading.memory_percent = 40;
    return reading;
}

MachineTarget nas() {
    return MachineTarget{"nas", MachineSource::node_exporter, "http://127.0.0.1:9100/metrics", ""};
}

// The watch is declared last: it is built from the clock and the reader and its callback fills the
// sent list, so it must be destroyed before them.
struct Watch : ::testing::Test {
    ManualClock clock;
    FakeReader reader;
    std::vector<nlohmann::json> sent;
    MachineWatch watch{reader, clock, [this](nlohmann::json results) {
                           // Results come in batches; they are flattened here, so the size of the
                           // list counts results and not calls.
                           for (auto& result : results) sent.push_back(std::move(result));
                       }};
};

TEST_F(Watch, ReadsAtOnceThenEveryIntervalWhileVisible) {
    watch.set_targets({nas()});
    ASSERT_EQ(reader.started.size(), 1u);
    reader.answer(Result<MachineReading>::ok(cpu_reading(100, 50, 0)));
    clock.advance(100);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["status"], "up");
    EXPECT_TRUE(sent[0]["cpu"].is_null());
    EXPECT_EQ(sent[0]["memory"], 40);

    // The first read is followed by a second one soon, for the CPU.
    clock.advance(900);
    ASSERT_EQ(reader.started.size(), 1u);
    reader.answer(Result<MachineReading>::ok(cpu_reading(200, 125, 1000)));
    clock.advance(100);
    ASSERT_EQ(sent.size(), 2u);
    // The total grew by 100 and idle by 75, so 25% was busy.
    EXPECT_EQ(sent[1]["cpu"], 25);

    // Then every 5 s; a read still running is not started twice.
    clock.advance(3900);
    EXPECT_EQ(reader.started.size(), 1u);
    clock.advance(5000);
    EXPECT_EQ(reader.started.size(), 1u);

    // Hidden: nothing more, not even the running read's successor.
    watch.set_visible(false);
    reader.answer(Result<MachineReading>::ok(cpu_reading(300, 200, 10'000)));
    clock.advance(60'000);
    EXPECT_TRUE(reader.started.empty());
    // Becoming visible starts a read at once instead of waiting for the next interval.
    watch.set_visible(true);
    EXPECT_EQ(reader.started.size(), 1u);
}

TEST_F(Watch, AMachineAskedForIsReadAtOnceUnlessItsReadIsUnderWayOrTheWindowHidden) {
    watch.set_targets({nas()});
    reader.answer(Result<MachineReading>::ok(cpu_reading(100, 50, 0)));
    clock.advance(1000);  // the follow-up
    reader.answer(Result<MachineReading>::ok(cpu_reading(200, 125, 1000)));
    clock.advance(1000);
    ASSERT_TRUE(reader.started.empty());

    // An id that is not among the targets is ignored. The read starts within the call, without the
    // clock moving.
    watch.read_now({"nas", "unknown"});
    ASSERT_EQ(reader.started.size(), 1u);
    EXPECT_EQ(reader.started[0].machine.id, "nas");
    watch.read_now({"nas"});
    EXPECT_EQ(reader.started.size(), 1u);
    reader.answer(Result<MachineReading>::ok(cpu_reading(300, 200, 2000)));

    watch.set_visible(false);
    watch.read_now({"nas"});
    EXPECT_TRUE(reader.started.empty());
}

TEST_F(Watch, IntervalIsClamped) {
    // Asked and kept values in milliseconds: below 2 s becomes 2 s, above 60 s becomes 60 s, and
    // values between stay as they are.
    const std::pair<int, int> cases[] = {{1000, 2000}, {5000, 5000}, {30'000, 30'000}, {600'000, 60'000}};
    for (auto [asked, kept] : cases) {
        watch.set_interval(std::chrono::milliseconds(asked));
        EXPECT_EQ(watch.interval().count(), kept);
    }
    watch.set_interval(std::chrono::seconds(20));
    watch.set_targets({nas()});
    reader.answer(Result<MachineReading>::ok(MachineReading{}));
    clock.advance(1000);  // the follow-up
    reader.answer(Result<MachineReading>::ok(MachineReading{}));
    // At 19,000 ms nothing has started; the next read is due at 20,000, counted from the first
    // one.
    clock.advance(18'000);
    EXPECT_TRUE(reader.started.empty());
    clock.advance(1000);
    EXPECT_EQ(reader.started.size(), 1u);
}

TEST_F(Watch, AMachineThatStopsKeepsItsFiguresAndSaysSinceWhen) {
    watch.set_targets({nas()});
    reader.answer(Result<MachineReading>::ok(cpu_reading(100, 50, 0)));
    clock.advance(1000);
    // The total grew by 100 and idle by 50: this 50% is what must still be shown after the
    // failures below.
    reader.answer(Result<MachineReading>::ok(cpu_reading(200, 100, 1000)));
    // Moves to 5100 ms, just past the read due at 5000, so that there is one to answer.
    clock.advance(4100);
    reader.answer(Result<MachineReading>::fail("Connessione rifiutata"));
    clock.advance(100);
    // The time of the first failure, kept to show that later failures move "checked" but not
    // "since".
    const std::int64_t down_at = sent.back()["checked"].get<std::int64_t>();
    EXPECT_EQ(sent.back()["status"], "down");
    EXPECT_EQ(sent.back()["error"], "Connessione rifiutata");
    EXPECT_EQ(sent.back()["cpu"], 50);
    EXPECT_EQ(sent.back()["since"], down_at);
    clock.advance(4900);
    reader.answer(Result<MachineReading>::fail("Connessione rifiutata"));
    clock.advance(100);
    // Still down since the first failure.
    EXPECT_EQ(sent.back()["since"], down_at);
    EXPECT_GT(sent.back()["checked"].get<std::int64_t>(), down_at);
    // The reply to the page's next request carries what is known.
    auto known = watch.set_targets({nas()});
    ASSERT_EQ(known.size(), 1u);
    EXPECT_EQ(known[0]["status"], "down");
}

TEST_F(Watch, ChangedOrRemovedMachinesStopAndSayNothing) {
    watch.set_targets({nas()});
    ASSERT_EQ(reader.started.size(), 1u);
    // The same id with another address counts as a different machine: the open read is cancelled
    // and a new one started at once.
    MachineTarget moved = nas();
    moved.target = "http://127.0.0.1:9101/metrics";
    watch.set_targets({moved});
    EXPECT_EQ(reader.cancelled, std::vector<MachineReader::ReadId>{1});
    ASSERT_EQ(reader.started.size(), 2u);
    EXPECT_EQ(reader.started[1].machine.target, moved.target);
    // The old read's late answer is not the new address's figures.
    watch.set_targets({});
    // Both reads are answered after their machine is gone: the one for the old address and the one
    // for the new.
    reader.answer(Result<MachineReading>::ok(cpu_reading(1, 1, 0)));
    reader.answer(Result<MachineReading>::ok(cpu_reading(1, 1, 0)));
    clock.advance(60'000);
    EXPECT_TRUE(sent.empty());
    // No timer may be left behind once there are no targets.
    EXPECT_EQ(clock.pending(), 0u);
}

TEST(MachineTargets, FromThePage) {
    auto targets = machine_targets_from_json(nlohmann::json::parse(R"([
        {"id":"a","source":"node_exporter","target":"http://nas.local:9100/metrics"},
        {"id":"b","source":"glances","target":"https://pi.local:61208"},
        {"id":"c","source":"prometheus","target":"http://prom.local:9090","instance":"nas:9100"},
        {"id":"d","source":"prometheus","target":"http://prom.local:9090"},
        {"id":"e","source":"node_exporter","target":"file:///etc/passwd"},
        {"id":"f","source":"glances","target":"nas.local:61208"}
    ])"));
    ASSERT_TRUE(targets) << targets.error();
    // Entries d, e and f are dropped without an error: a Prometheus target with no instance, a
    // file address, and one without a scheme. The others keep their order.
    ASSERT_EQ(targets.value().size(), 3u);
    EXPECT_EQ(targets.value()[2].instance, "nas:9100");
    EXPECT_EQ(targets.value()[1].source, MachineSource::glances);

    // These fail as a whole instead: not an array, an unknown source, a missing id, and an element
    // that is not an object.
    for (const char* wrong : {R"({"id":"a"})", R"([{"id":"a","source":"snmp","target":"http://x.invalid"}])",
                              R"([{"source":"glances","target":"http://x.invalid"}])", R"([3])"}) {
        EXPECT_FALSE(machine_targets_from_json(nlohmann::json::parse(wrong))) << wrong;
    }
}

}  // namespace
}  // namespace quenzar
