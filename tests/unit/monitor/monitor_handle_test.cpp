/*
 * Puts requests to a background sampling thread, mostly with a scripted sampler that a test can
 * stall, release or make throw. The factory handed to the handle builds that sampler around a
 * shared probe; a snapshot counts itself, wakes the test and then waits at the probe's gate. A
 * typical test closes the gate, waits until a call is counted, queues more requests and opens the
 * gate again. Sample names carry the call number, so an answer shows which snapshot it came from.
 * Two tests run the real sampler over a directory tree instead, and the last ones exercise the
 * channel alone.
 */
#include "monitor/monitor_handle.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "monitor/channel.hpp"
#include "monitor_test_support.hpp"

namespace quenzar {
namespace {

using namespace std::chrono_literals;

// Generous: only a broken implementation ever waits this long.
constexpr auto kPatience = 10s;

// Watches and steers a scripted sampler from the test.
struct Probe {
    std::mutex mutex;
    // Serves both directions: the sampler announces a counted call or its destruction, the test
    // announces an open gate. Hence notify_all, with each waiter checking its own predicate.
    std::condition_variable changed;
    // Counts snapshots begun, not finished: with the gate closed, 1 means the first sample is
    // stuck inside snapshot().
    int calls = 0;
    bool gate_open = true;
    // Calls are numbered from 1, so the default 0 matches none of them.
    int fail_on_call = 0;  // this call throws, as a fault inside the statistics source would
    bool destroyed = false;
    std::string thread_name;

    template <typename Predicate>
    bool wait_for(Predicate predicate) {
        // The predicate runs with the mutex held, so it may read the fields directly but must not
        // lock the mutex itself. The result is false only if the predicate still fails after
        // kPatience.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kPatience, predicate);
    }
    void open_gate() {
        {
            // The lock is dropped before notifying, so the woken sampler does not at once block on
            // the mutex again.
            std::lock_guard lock(mutex);
            gate_open = true;
        }
        changed.notify_all();
    }
};

// Lives on the monitor's thread while the test holds the same probe; shared ownership lets the
// test read the probe after the sampler is gone.
class ScriptedSampler final : public Sampler {
public:
    explicit ScriptedSampler(std::shared_ptr<Probe> probe) : probe_(std::move(probe)) {}
    ~ScriptedSampler() override {
        {
            // Setting the flag under the lock keeps a test inside wait_for from missing it between
            // checking its predicate and going to sleep.
            std::lock_guard lock(probe_->mutex);
            probe_->destroyed = true;
        }
        probe_->changed.notify_all();
    }

    SystemStats snapshot() override {
        std::unique_lock lock(probe_->mutex);
        const int call = ++probe_->calls;
        // Announced before the gate is checked, since tests wait for the count to learn that the
        // sampler is busy.
        probe_->changed.notify_all();
        // Waiting releases the mutex, which is what lets the test read the count and open the gate
        // meanwhile.
        probe_->changed.wait(lock, [&] { return probe_->gate_open; });
        // The fault comes after the gate, so a test can queue further requests behind the failing
        // call before it throws.
        if (call == probe_->fail_on_call) throw std::runtime_error("statistics source fault");
        SystemStats stats;
        // The third call gives "sample 3"; tests use this to tell a shared sample from a fresh
        // one.
        stats.cpu_name = "sample " + std::to_string(call);
        stats.operating_system = "linux";
        return stats;
    }

private:
    std::shared_ptr<Probe> probe_;
};

// The factory holds its own reference to the probe and records the name of the thread it runs on,
// which is how a test learns where samplers are made.
MonitorHandle::SamplerFactory scripted(const std::shared_ptr<Probe>& probe) {
    return [probe]() -> Result<std::unique_ptr<Sampler>> {
        // Linux limits a thread name to 16 bytes with the closing NUL; "system-monitor" takes 15.
        char name[16] = {};
        ::pthread_getname_np(::pthread_self(), name, sizeof name);
        probe->thread_name = name;
        return Result<std::unique_ptr<Sampler>>::ok(std::make_unique<ScriptedSampler>(probe));
    };
}

// Throws instead of asserting, because gtest's ASSERT macros cannot be used in a function that
// returns a value; the exception fails the test with the error text.
MonitorHandle must_create(const std::shared_ptr<Probe>& probe) {
    auto handle = MonitorHandle::create(scripted(probe));
    if (!handle) throw std::runtime_error(handle.error());
    return std::move(handle).value();
}

// The outcome of an asynchronous request, and when it came.
struct AsyncOutcome {
    std::promise<Result<std::string>> promise;
    // Initialised from the promise, so it has to be declared after it.
    std::future<Result<std::string>> future = promise.get_future();
    // The thread that constructs the outcome, which in these tests is also the one that makes the
    // request.
    std::thread::id caller = std::this_thread::get_id();

    // The callback captures this object, so the outcome must stay in place and alive until the
    // answer has come. A promise takes a single value, so each outcome serves one request.
    std::function<void(Result<std::string>)> callback(std::atomic<bool>* other_thread = nullptr) {
        return [this, other_thread](Result<std::string> outcome) {
            // Stored before the promise is fulfilled, so the flag is already set when get()
            // returns.
            if (other_thread) *other_thread = std::this_thread::get_id() != caller;
            promise.set_value(std::move(outcome));
        };
    }
    Result<std::string> get() {
        if (future.wait_for(kPatience) != std::future_status::ready) throw std::runtime_error("no answer");
        // A future gives up its value once; a second get() on the same outcome is not possible.
        return future.get();
    }
};

TEST(MonitorHandle, ServesSamplesFromAThreadNamedSystemMonitor) {
    auto probe = std::make_shared<Probe>();
    const MonitorHandle handle = must_create(probe);
    EXPECT_EQ(probe->thread_name, "system-monitor");
    const auto first = get_system_stats(handle);
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(first.value().cpu_name, "sample 1");
    const auto second = get_system_stats(handle);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second.value().cpu_name, "sample 2");
}

// The factory's lambda carries a token that the test watches through a weak pointer: it expires
// when the last copy of the lambda has been destroyed.
TEST(MonitorHandle, CreationFailureGivesTheSamplersTextAndEndsTheThread) {
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    auto handle = MonitorHandle::create([token]() -> Result<std::unique_ptr<Sampler>> {
        return Result<std::unique_ptr<Sampler>>::fail(
            "impossibile leggere /proc/stat: Permission denied (os error 13)");
    });
    // Without dropping the test's own reference the weak pointer could not expire.
    token.reset();
    ASSERT_FALSE(handle.has_value());
    EXPECT_EQ(handle.error(), "impossibile leggere /proc/stat: Permission denied (os error 13)");
    // The thread lets go of everything it was given once it has ended.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!watch.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(watch.expired());
}

TEST(MonitorHandle, RealSamplerOverAnEmptyRootFailsWithItsText) {
    testing_support::TempTree empty;
    const auto handle = create_monitor_handle(empty.root());
    ASSERT_FALSE(handle.has_value());
    EXPECT_EQ(handle.error(),
              "impossibile leggere " + empty.root().string() + "/proc/stat: No such file or directory (os error 2)");
}

TEST(MonitorHandle, RealSamplerServesTheFixtureMachine) {
    const auto handle = create_monitor_handle(testing_support::fixture("bare"));
    ASSERT_TRUE(handle.has_value()) << handle.error();
    for (int i = 0; i < 2; ++i) {
        const auto stats = get_system_stats(handle.value());
        ASSERT_TRUE(stats.has_value()) << stats.error();
        EXPECT_EQ(stats.value().operating_system, "Linux");
        EXPECT_EQ(stats.value().memory_total, 2097152000u);
        EXPECT_FALSE(stats.value().network.has_value());
    }
}

// The factory throws instead of returning a failure, so no report is ever sent and the creator
// sees only that the channel closed.
TEST(MonitorHandle, ThreadEndingBeforeItsReportGivesClosedChannel) {
    const auto handle = MonitorHandle::create(
        []() -> Result<std::unique_ptr<Sampler>> { throw std::runtime_error("died while opening"); });
    ASSERT_FALSE(handle.has_value());
    EXPECT_EQ(handle.error(), "receiving on a closed channel");
}

TEST(MonitorHandle, ConcurrentRequestsAreAnsweredInOrderEachWithItsOwnSample) {
    auto probe = std::make_shared<Probe>();
    const MonitorHandle handle = must_create(probe);
    probe->gate_open = false;

    std::optional<Result<SystemStats>> first;
    std::optional<Result<SystemStats>> second;
    std::thread a([&] { first.emplace(get_system_stats(handle)); });
    // Makes sure thread a's request is the one being sampled; otherwise either thread could come
    // first and the sample numbers could swap.
    ASSERT_TRUE(probe->wait_for([&] { return probe->calls == 1; }));
    std::thread b([&] { second.emplace(get_system_stats(handle)); });
    // Give the second request time to queue behind the first, which is still sampling.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(probe->calls, 1);
    probe->open_gate();
    a.join();
    b.join();
    ASSERT_TRUE(first && first->has_value());
    ASSERT_TRUE(second && second->has_value());
    EXPECT_EQ(first->value().cpu_name, "sample 1");
    // This request came while sample 1 was already under way, so it gets a newer sample instead of
    // that one.
    EXPECT_EQ(second->value().cpu_name, "sample 2");
}

TEST(MonitorHandle, RequestsQueuedDuringASampleShareTheNextOne) {
    auto probe = std::make_shared<Probe>();
    const MonitorHandle handle = must_create(probe);
    probe->gate_open = false;
    AsyncOutcome first;
    // The limit is far longer than kPatience, so giving up cannot be what answers this request.
    request_system_stats(handle, 60s, first.callback());
    ASSERT_TRUE(probe->wait_for([&] { return probe->calls == 1; }));

    // Four requests, async and blocking, pile up behind the stuck sample.
    std::vector<std::unique_ptr<AsyncOutcome>> queued;
    for (int i = 0; i < 3; ++i) {
        // Held by pointer because the callback keeps the outcome's address, which must not change
        // when the vector grows.
        queued.push_back(std::make_unique<AsyncOutcome>());
        request_system_stats(handle, 60s, queued.back()->callback());
    }
    std::optional<Result<SystemStats>> blocking;
    std::thread waiter([&] { blocking.emplace(get_system_stats(handle)); });
    std::this_thread::sleep_for(50ms);
    probe->open_gate();

    EXPECT_EQ(nlohmann::json::parse(first.get().value())["cpuName"], "sample 1");
    for (auto& outcome : queued) {
        const auto result = outcome->get();
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(nlohmann::json::parse(result.value())["cpuName"], "sample 2");
    }
    waiter.join();
    ASSERT_TRUE(blocking && blocking->has_value());
    EXPECT_EQ(blocking->value().cpu_name, "sample 2");
    // Five requests cost two samples: one for the first, one shared by the four that queued behind
    // it.
    EXPECT_EQ(probe->calls, 2);
}

TEST(MonitorHandle, RequestsWhoseWaiterGaveUpAreNotSampled) {
    auto probe = std::make_shared<Probe>();
    const MonitorHandle handle = must_create(probe);
    probe->gate_open = false;
    AsyncOutcome first;
    request_system_stats(handle, 60s, first.callback());
    ASSERT_TRUE(probe->wait_for([&] { return probe->calls == 1; }));

    // Stale requests: each gives up long before the sampler is free again.
    for (int i = 0; i < 5; ++i) {
        AsyncOutcome stale;
        request_system_stats(handle, 20ms, stale.callback());
        // get() returns once the 20 ms limit has passed, so the outcome is not destroyed before
        // its callback has run.
        EXPECT_EQ(stale.get().error(), "Monitor di sistema non disponibile");
    }
    AsyncOutcome live;
    request_system_stats(handle, 60s, live.callback());
    probe->open_gate();
    EXPECT_EQ(nlohmann::json::parse(first.get().value())["cpuName"], "sample 1");
    // Five stale requests stood ahead of this one; had each been sampled, the number would be 7.
    EXPECT_EQ(nlohmann::json::parse(live.get().value())["cpuName"], "sample 2");

    // Only stale requests queued: the thread stays idle.
    probe->gate_open = false;
    AsyncOutcome blocker;
    request_system_stats(handle, 60s, blocker.callback());
    ASSERT_TRUE(probe->wait_for([&] { return probe->calls == 3; }));
    AsyncOutcome stale;
    request_system_stats(handle, 20ms, stale.callback());
    EXPECT_FALSE(stale.get().has_value());
    probe->open_gate();
    EXPECT_EQ(nlohmann::json::parse(blocker.get().value())["cpuName"], "sample 3");
    const auto next = get_system_stats(handle);
    ASSERT_TRUE(next.has_value());
    // Sample 3 went to the blocker and the stale request behind it took none, so the next number
    // is 4.
    EXPECT_EQ(next.value().cpu_name, "sample 4");
    EXPECT_EQ(probe->calls, 4);
}

TEST(MonitorHandle, FaultWhileServingFailsThatAndEveryLaterRequest) {
    auto probe = std::make_shared<Probe>();
    probe->fail_on_call = 2;
    const MonitorHandle handle = must_create(probe);
    ASSERT_TRUE(get_system_stats(handle).has_value());

    const auto failed = get_system_stats(handle);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "Monitor di sistema non disponibile");
    // The sampler's destruction shows that the thread is done serving, so the requests below meet
    // a finished thread and not one still failing.
    ASSERT_TRUE(probe->wait_for([&] { return probe->destroyed; }));

    // The thread has ended: requests fail straight away, nothing is sampled again.
    const auto later = get_system_stats(handle);
    ASSERT_FALSE(later.has_value());
    EXPECT_EQ(later.error(), "Monitor di sistema non disponibile");
    AsyncOutcome outcome;
    // The 60 s limit exceeds the 10 s that get() waits, so an answer in time proves the request
    // failed at once.
    request_system_stats(handle, 60s, outcome.callback());
    const auto async_result = outcome.get();
    ASSERT_FALSE(async_result.has_value());
    EXPECT_EQ(async_result.error(), "Monitor di sistema non disponibile");
    EXPECT_EQ(probe->calls, 2);
}

TEST(MonitorHandle, RequestsQueuedBehindAFaultFailToo) {
    auto probe = std::make_shared<Probe>();
    probe->fail_on_call = 1;
    const MonitorHandle handle = must_create(probe);
    probe->gate_open = false;
    AsyncOutcome first, second;
    request_system_stats(handle, 60s, first.callback());
    ASSERT_TRUE(probe->wait_for([&] { return probe->calls == 1; }));
    request_system_stats(handle, 60s, second.callback());
    probe->open_gate();
    EXPECT_EQ(first.get().error(), "Monitor di sistema non disponibile");
    EXPECT_EQ(second.get().error(), "Monitor di sistema non disponibile");
    // The second request fails without a snapshot of its own: the count stays at the call that
    // threw.
    EXPECT_EQ(probe->calls, 1);
}

TEST(MonitorHandle, AsyncRequestAnswersWithTheJsonTextOnAnotherThread) {
    auto probe = std::make_shared<Probe>();
    const MonitorHandle handle = must_create(probe);
    AsyncOutcome outcome;
    std::atomic<bool> other_thread{false};
    request_system_stats(handle, 2000ms, outcome.callback(&other_thread));
    const auto result = outcome.get();
    ASSERT_TRUE(result.has_value()) << result.error();
    // Compares the whole text, so key order, empty lists and null for absent readings are all
    // pinned, not just the values.
    EXPECT_EQ(result.value(),
              R"({"cpuUsage":0,"cpuName":"sample 1","memoryUsed":0,"memoryTotal":0,"swapUsed":0,"swapTotal":0,)"
              R"("diskUsed":0,"diskTotal":0,"gpu":null,"network":null,"operatingSystem":"linux","cpuCores":[],)"
              R"("cpuFrequency":null,"temperatures":[],"fans":[],"battery":null})");
    EXPECT_TRUE(other_thread);
}

TEST(MonitorHandle, AsyncRequestGivesUpAfterItsLimitWithoutDisturbingTheThread) {
    auto probe = std::make_shared<Probe>();
    const MonitorHandle handle = must_create(probe);
    probe->gate_open = false;

    const auto started = std::chrono::steady_clock::now();
    AsyncOutcome outcome;
    request_system_stats(handle, 100ms, outcome.callback());
    // The caller is not held while the sampler is stuck.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms);
    const auto result = outcome.get();
    // The clock started before the request was made, so an answer that comes before the limit
    // would show here.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Monitor di sistema non disponibile");

    // The abandoned sample is dropped and the next request is served normally.
    probe->open_gate();
    const auto next = get_system_stats(handle);
    ASSERT_TRUE(next.has_value());
    // Sample 1 was begun for the request that gave up; its result is not handed to the next one.
    EXPECT_EQ(next.value().cpu_name, "sample 2");
}

TEST(MonitorHandle, ReleasingTheLastHandleEndsTheThreadAfterQueuedRequests) {
    auto probe = std::make_shared<Probe>();
    // Kept in optionals so that the test chooses the moment each handle is released.
    std::optional<MonitorHandle> handle = must_create(probe);
    std::optional<MonitorHandle> copy = *handle;
    probe->gate_open = false;
    AsyncOutcome first, second;
    request_system_stats(*handle, 60s, first.callback());
    ASSERT_TRUE(probe->wait_for([&] { return probe->calls == 1; }));
    request_system_stats(*copy, 60s, second.callback());

    handle.reset();
    copy.reset();
    // Both handles are gone, but the sampler is still held at the gate with a second request
    // queued, so it has to be alive.
    EXPECT_FALSE(probe->destroyed);
    probe->open_gate();
    const auto a = first.get();
    const auto b = second.get();
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(nlohmann::json::parse(a.value())["cpuName"], "sample 1");
    EXPECT_EQ(nlohmann::json::parse(b.value())["cpuName"], "sample 2");
    EXPECT_TRUE(probe->wait_for([&] { return probe->destroyed; }));
}

TEST(MonitorHandle, CopiesShareOneThread) {
    auto probe = std::make_shared<Probe>();
    std::optional<MonitorHandle> handle = must_create(probe);
    const MonitorHandle copy = *handle;
    handle.reset();
    const auto stats = get_system_stats(copy);
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats.value().cpu_name, "sample 1");
    EXPECT_FALSE(probe->destroyed);
}

TEST(Channel, ReceiverDrainsQueuedMessagesAfterSendersAreGone) {
    auto [sender, receiver] = make_channel<int>();
    {
        const Sender<int> copy = sender;
        EXPECT_TRUE(copy.send(1));
        EXPECT_TRUE(sender.send(2));
        // Moving the sender into this scope ends it at the closing brace together with the copy,
        // so no sender is left when receiving starts.
        [[maybe_unused]] auto released = std::move(sender);
    }
    EXPECT_EQ(receiver.receive(), 1);
    EXPECT_EQ(receiver.receive(), 2);
    // An empty result means the queue is drained and no sender remains, and it comes without
    // blocking.
    EXPECT_EQ(receiver.receive(), std::nullopt);
}

TEST(Channel, SendingFailsOnceTheReceiverIsGone) {
    auto [sender, receiver] = make_channel<int>();
    receiver.close();
    EXPECT_FALSE(sender.send(1));
}

}  // namespace
}  // namespace quenzar
