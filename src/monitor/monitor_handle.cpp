#include "monitor/monitor_handle.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/system_error.hpp"
#include "monitor/system_monitor.hpp"

namespace quenzar {

namespace {

void serve(const MonitorHandle::SamplerFactory& factory, const Sender<Status>& report,
           Receiver<MonitorHandle::Request> requests) {
    ::pthread_setname_np(::pthread_self(), "system-monitor");
    std::unique_ptr<Sampler> sampler;
    try {
        auto created = factory();
        if (!created) {
            report.send(Status::fail(created.error()));
            return;
        }
        sampler = std::move(created).value();
    } catch (...) {
        // Ends without a report: the waiting creator learns it from the closed channel.
        return;
    }
    if (!report.send(ok_status())) return;  // nobody waits for this thread any more

    try {
        while (auto first = requests.receive()) {
            // Every request queued before the sample begins shares it; a requester that has
            // already given up is not worth a sample.
            std::vector<MonitorHandle::Request> waiting;
            for (auto reply = std::move(first); reply; reply = requests.try_receive()) {
                if (reply->receiver_open()) waiting.push_back(std::move(*reply));
            }
            if (waiting.empty()) continue;
            const SystemStats stats = sampler->snapshot();
            for (const auto& reply : waiting) reply.send(stats);
        }
    } catch (...) {
        // A fault inside the statistics source ends the service. The reply channel in
        // hand has been released by now; closing the queue fails every queued and later
        // request at once.
    }
    requests.close();
    sampler.reset();
}

}  // namespace

Result<MonitorHandle> MonitorHandle::create(SamplerFactory factory) {
    auto [request_sender, request_receiver] = make_channel<Request>();
    auto [report_sender, report_receiver] = make_channel<Status>();
    try {
        std::thread(serve, std::move(factory), std::move(report_sender), std::move(request_receiver)).detach();
    } catch (const std::system_error& error) {
        return Result<MonitorHandle>::fail(system_error_text(error.code().value()));
    }
    auto report = report_receiver.receive();
    if (!report) return Result<MonitorHandle>::fail("receiving on a closed channel");
    if (!report->has_value()) return Result<MonitorHandle>::fail(report->error());
    return Result<MonitorHandle>::ok(MonitorHandle(std::move(request_sender)));
}

Result<MonitorHandle> create_monitor_handle(std::filesystem::path root, std::shared_ptr<WirelessSource> wireless) {
    return MonitorHandle::create(
        [root = std::move(root), wireless = std::move(wireless)]() mutable -> Result<std::unique_ptr<Sampler>> {
            auto monitor = SystemMonitor::create(root, std::move(wireless));
            if (!monitor) return Result<std::unique_ptr<Sampler>>::fail(monitor.error());
            return Result<std::unique_ptr<Sampler>>::ok(std::move(monitor).value());
        });
}

Result<SystemStats> get_system_stats(const MonitorHandle& monitor) {
    auto [reply_sender, reply_receiver] = make_channel<SystemStats>();
    if (!monitor.send(std::move(reply_sender))) return Result<SystemStats>::fail(tr(kMonitorUnavailable));
    auto stats = reply_receiver.receive();
    if (!stats) return Result<SystemStats>::fail(tr(kMonitorUnavailable));
    return Result<SystemStats>::ok(std::move(*stats));
}

void request_system_stats(const MonitorHandle& monitor, std::chrono::milliseconds limit,
                          std::function<void(Result<std::string>)> done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto [reply_sender, reply_receiver] = make_channel<SystemStats>();
    const bool sent = monitor.send(std::move(reply_sender));
    auto shared_done = std::make_shared<std::function<void(Result<std::string>)>>(std::move(done));
    // The wait happens on a short-lived thread of its own, so the caller never blocks and
    // the monitor thread stays the only one that touches the sampler.
    try {
        std::thread([receiver = std::move(reply_receiver), sent, deadline, shared_done]() mutable {
            ::pthread_setname_np(::pthread_self(), "system-stats");
            std::optional<SystemStats> stats;
            if (sent) {
                bool closed = false;
                stats = receiver.receive_until(deadline, closed);
            }
            // Given up or answered: a sample arriving later finds the channel closed.
            receiver.close();
            if (stats) {
                (*shared_done)(Result<std::string>::ok(to_json(*stats)));
            } else {
                (*shared_done)(Result<std::string>::fail(tr(kMonitorUnavailable)));
            }
        }).detach();
    } catch (const std::system_error&) {
        (*shared_done)(Result<std::string>::fail(tr(kMonitorUnavailable)));
    }
}

}  // namespace quenzar
