#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "status/check_clock.hpp"
#include "status/check_scheduler.hpp"
#include "status/host_scope.hpp"
#include "status/service_probe.hpp"
#include "status/status_alerts.hpp"

namespace quenzar {

struct ServiceStatusOptions {
    std::string user_agent;
    ScheduleOptions schedule;
    // Results that arrive close together reach the page as one update.
    std::chrono::milliseconds batch_delay{100};
};

// Certificates the user accepted: "host:port" -> SHA-256 fingerprint.
using PinnedCertificates = std::map<std::string, std::string>;

// The checks of the web tiles as the program runs them: the page names the targets, the window
// says whether it is visible; results go to the page in batches and alerts to the desktop.
// Targets on a public host are not checked unless `always` says so: they get an "off" result. A
// name is judged by what it is, or else by what it resolves to (DNS only, nothing sent to it);
// until then its targets wait, unchecked.
class ServiceStatus {
public:
    // Called with a JSON array of results (see result_json).
    using PageSink = std::function<void(nlohmann::json results)>;
    using AlertSink = std::function<void(const StatusAlert& alert)>;

    // Checks over HTTP on the main loop of the calling thread.
    ServiceStatus(ServiceStatusOptions options, PageSink page, AlertSink alert);
    // Checks through `probe` on `clock`, hosts judged by `classifier` (all outlive this).
    ServiceStatus(ServiceProbe& probe, CheckClock& clock, HostClassifier& classifier, ServiceStatusOptions options,
                  PageSink page, AlertSink alert);
    ~ServiceStatus();
    ServiceStatus(const ServiceStatus&) = delete;
    ServiceStatus& operator=(const ServiceStatus&) = delete;

    // Replaces the targets (an empty list stops every check), turns alerts on or off and sets the
    // pinned certificates (the targets whose pin changed are checked again at once). Returns the
    // results already known for these targets.
    nlohmann::json set_targets(std::vector<CheckTarget> targets, bool alerts, PinnedCertificates pins = {});
    void set_visible(bool visible);
    // Checks these targets now (while the window can be seen), backed off or not: a machine being
    // switched on is watched more closely than a round allows.
    void check_now(const std::vector<std::string>& ids) { scheduler_->check_now(ids); }

    const CheckScheduler& scheduler() const { return *scheduler_; }

private:
    enum class Scope { asking, own, public_ };

    void on_result(const CheckTarget& target, const CheckResult& result);
    void queue_for_page(nlohmann::json result);
    void flush();
    // Hands the scheduler the targets that are to be checked; asks about hosts not judged yet.
    // With `tell_page`, targets newly left unchecked are sent to the page as "off".
    void apply_targets(bool tell_page);
    // Asks the resolver about `host`; a host judged before keeps its verdict until the answer.
    void judge(const std::string& host);
    std::optional<CheckResult> off_result(const CheckTarget& target) const;

    std::unique_ptr<CheckClock> own_clock_;
    // The program's own probes: web addresses, host checks, and the one that hands each its own.
    std::unique_ptr<ServiceProbe> own_web_probe_;
    std::unique_ptr<ServiceProbe> own_host_probe_;
    std::unique_ptr<ServiceProbe> own_probe_;
    std::unique_ptr<HostClassifier> own_classifier_;
    ServiceProbe& probe_;
    CheckClock& clock_;
    HostClassifier& classifier_;
    ServiceStatusOptions options_;
    PageSink page_;
    AlertSink alert_;
    std::unique_ptr<CheckScheduler> scheduler_;
    StatusAlerts alerts_;
    bool alerts_on_ = false;
    nlohmann::json pending_ = nlohmann::json::array();
    std::optional<CheckClock::TaskId> flush_task_;
    std::vector<CheckTarget> targets_;
    std::map<std::string, Scope> scopes_;              // by host
    std::map<std::string, std::int64_t> resolved_at_;  // hosts judged by a lookup, and when
    std::map<std::string, std::int64_t> off_;          // targets left unchecked, and since when
    std::set<std::string> to_review_;                  // hosts with results the alerts have not weighed yet
    PinnedCertificates pins_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The pinned certificates of a `set_status_targets` request: { "host:port": "<sha-256 hex>" }.
Result<PinnedCertificates> pins_from_json(const nlohmann::json& object);

// The targets of a `set_status_targets` request: a list of { id, url, name, check?, accept?,
// timeout? } objects (`check: true`: checked even on a public host; `accept`: statuses that count
// as up, `timeout`: seconds, 1-60, for the whole check; wrong values of these two are ignored). Addresses that are not
// http or https are left out: nothing else is ever checked.
Result<std::vector<CheckTarget>> targets_from_json(const nlohmann::json& list);

// "Quenzar-Dashboard/<version>"
std::string status_user_agent(std::string_view version);

}  // namespace quenzar
