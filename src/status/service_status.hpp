#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "status/check_clock.hpp"
#include "status/check_scheduler.hpp"
#include "status/service_probe.hpp"
#include "status/status_alerts.hpp"

namespace quenzar {

struct ServiceStatusOptions {
    std::string user_agent;
    ScheduleOptions schedule;
    // Results that arrive close together reach the page as one update.
    std::chrono::milliseconds batch_delay{100};
};

// The checks of the web tiles as the program runs them: the page names the targets, the window
// says whether it is visible; results go to the page in batches and alerts to the desktop.
class ServiceStatus {
public:
    // Called with a JSON array of results (see result_json).
    using PageSink = std::function<void(nlohmann::json results)>;
    using AlertSink = std::function<void(const StatusAlert& alert)>;

    // Checks over HTTP on the main loop of the calling thread.
    ServiceStatus(ServiceStatusOptions options, PageSink page, AlertSink alert);
    // Checks through `probe` on `clock` (both outlive this).
    ServiceStatus(ServiceProbe& probe, CheckClock& clock, ServiceStatusOptions options, PageSink page, AlertSink alert);
    ~ServiceStatus();
    ServiceStatus(const ServiceStatus&) = delete;
    ServiceStatus& operator=(const ServiceStatus&) = delete;

    // Replaces the targets (an empty list stops every check) and turns alerts on or off.
    // Returns the results already known for these targets.
    nlohmann::json set_targets(std::vector<CheckTarget> targets, bool alerts);
    void set_visible(bool visible);

    const CheckScheduler& scheduler() const { return *scheduler_; }

private:
    void on_result(const CheckTarget& target, const CheckResult& result);
    void flush();

    std::unique_ptr<CheckClock> own_clock_;
    std::unique_ptr<ServiceProbe> own_probe_;
    CheckClock& clock_;
    ServiceStatusOptions options_;
    PageSink page_;
    AlertSink alert_;
    std::unique_ptr<CheckScheduler> scheduler_;
    StatusAlerts alerts_;
    bool alerts_on_ = false;
    nlohmann::json pending_ = nlohmann::json::array();
    std::optional<CheckClock::TaskId> flush_task_;
};

// The targets of a `set_status_targets` request: a list of { id, url, name } objects. Addresses
// that are not http or https are left out: nothing else is ever checked.
Result<std::vector<CheckTarget>> targets_from_json(const nlohmann::json& list);

// "Quenzar-Dashboard/<version>"
std::string status_user_agent(std::string_view version);

}  // namespace quenzar
