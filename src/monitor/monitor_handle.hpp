#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/result.hpp"
#include "common/translation.hpp"
#include "monitor/channel.hpp"
#include "monitor/sampler.hpp"
#include "monitor/system_stats.hpp"
#include "monitor/wireless_source.hpp"

namespace quenzar {

// What the page's resource requests fail with when no sample can be had.
inline constexpr const char* kMonitorUnavailable = translatable("Monitor di sistema non disponibile");

// The handle to the monitor thread "system-monitor", which alone owns the sampler. One
// sample answers every request queued before it began; requests whose requester has given
// up are dropped unsampled. Copies share the sending
// end of the request queue; the thread ends once the last copy is released and the
// queued requests are answered.
class MonitorHandle {
public:
    // Runs on the monitor thread: the sampler, or why it cannot be made.
    using SamplerFactory = std::function<Result<std::unique_ptr<Sampler>>()>;
    // Each request carries the sending end of its own single-use reply channel.
    using Request = Sender<SystemStats>;

    // Starts the monitor thread and waits, without a time limit, until it reports that its
    // sampler is ready. Fails with the sampler's error text, the system's text when no
    // thread can be started, or "receiving on a closed channel" when the thread ends
    // without a report.
    static Result<MonitorHandle> create(SamplerFactory factory);

    // Queues a request; false when the monitor thread has ended.
    bool send(Request reply) const { return sender_.send(std::move(reply)); }

private:
    explicit MonitorHandle(Sender<Request> sender) : sender_(std::move(sender)) {}

    Sender<Request> sender_;
};

// The handle for the running system's statistics, read under `root` ("/" in the product), with
// the Wi-Fi network's name and signal from `wireless` when given.
Result<MonitorHandle> create_monitor_handle(std::filesystem::path root,
                                            std::shared_ptr<WirelessSource> wireless = nullptr);

// Asks for one sample and waits for it, however long the queue ahead of it takes.
Result<SystemStats> get_system_stats(const MonitorHandle& monitor);

// Asks for one sample without blocking the caller. `done` is called exactly once, on
// another thread, with the sample's JSON text, or with "Monitor di sistema non
// disponibile" when the monitor has ended or no sample came within `limit`. Only when the
// system cannot start even a thread is `done` called before this returns.
void request_system_stats(const MonitorHandle& monitor, std::chrono::milliseconds limit,
                          std::function<void(Result<std::string>)> done);

}  // namespace quenzar
