#include "status/service_status.hpp"

#include <glib.h>

#include <random>
#include <utility>

#include "status/glib_clock.hpp"
#include "status/http_probe.hpp"

namespace quenzar {

namespace {

std::function<double()> jitter_source() {
    auto engine = std::make_shared<std::minstd_rand>(std::random_device{}());
    return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

bool checkable(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr) return false;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    const bool web =
        scheme != nullptr && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
    const bool has_host = host != nullptr && host[0] != '\0';
    g_uri_unref(uri);
    return web && has_host;
}

HttpProbeOptions probe_options(const std::string& user_agent) {
    HttpProbeOptions options;
    options.user_agent = user_agent;
    return options;
}

}  // namespace

ServiceStatus::ServiceStatus(ServiceStatusOptions options, PageSink page, AlertSink alert)
    : own_clock_(std::make_unique<GlibClock>()),
      own_probe_(std::make_unique<HttpProbe>(probe_options(options.user_agent))),
      clock_(*own_clock_),
      options_(std::move(options)),
      page_(std::move(page)),
      alert_(std::move(alert)) {
    scheduler_ = std::make_unique<CheckScheduler>(
        *own_probe_, clock_, options_.schedule,
        [this](const CheckTarget& target, const CheckResult& result) { on_result(target, result); }, jitter_source());
}

ServiceStatus::ServiceStatus(ServiceProbe& probe, CheckClock& clock, ServiceStatusOptions options, PageSink page,
                             AlertSink alert)
    : clock_(clock), options_(std::move(options)), page_(std::move(page)), alert_(std::move(alert)) {
    scheduler_ = std::make_unique<CheckScheduler>(
        probe, clock_, options_.schedule,
        [this](const CheckTarget& target, const CheckResult& result) { on_result(target, result); }, jitter_source());
}

ServiceStatus::~ServiceStatus() {
    if (flush_task_) clock_.cancel(*flush_task_);
    // The scheduler cancels its checks while the probe still exists.
    scheduler_.reset();
}

nlohmann::json ServiceStatus::set_targets(std::vector<CheckTarget> targets, bool alerts) {
    // Turned on again: only changes seen from now on are told.
    if (alerts && !alerts_on_) alerts_ = StatusAlerts{};
    alerts_on_ = alerts;
    std::vector<std::string> ids;
    ids.reserve(targets.size());
    for (const auto& target : targets) ids.push_back(target.id);
    scheduler_->set_hidden_checks(alerts);
    scheduler_->set_targets(std::move(targets));
    alerts_.keep_if([this](const std::string& id) { return scheduler_->target(id) != nullptr; });
    // Results of targets gone, or of an address since changed, must not reach the page.
    nlohmann::json still_pending = nlohmann::json::array();
    for (auto& result : pending_) {
        if (scheduler_->last_result(result["id"].get<std::string>()) != nullptr) {
            still_pending.push_back(std::move(result));
        }
    }
    pending_ = std::move(still_pending);

    nlohmann::json known = nlohmann::json::array();
    for (const auto& id : ids) {
        if (const CheckResult* result = scheduler_->last_result(id)) known.push_back(result_json(id, *result));
    }
    return known;
}

void ServiceStatus::set_visible(bool visible) {
    scheduler_->set_visible(visible);
}

void ServiceStatus::on_result(const CheckTarget& target, const CheckResult& result) {
    pending_.push_back(result_json(target.id, result));
    if (!flush_task_)
        flush_task_ = clock_.after(options_.batch_delay, [this] {
            flush_task_.reset();
            flush();
        });
    if (auto alert = alerts_.observe(target, result); alert && alerts_on_ && alert_) alert_(*alert);
}

void ServiceStatus::flush() {
    if (pending_.empty()) return;
    nlohmann::json batch = std::exchange(pending_, nlohmann::json::array());
    if (page_) page_(std::move(batch));
}

Result<std::vector<CheckTarget>> targets_from_json(const nlohmann::json& list) {
    using Targets = Result<std::vector<CheckTarget>>;
    if (!list.is_array()) return Targets::fail("the targets are not a list");
    std::vector<CheckTarget> targets;
    targets.reserve(list.size());
    for (const auto& entry : list) {
        const auto text = [&](const char* key) -> const std::string* {
            if (!entry.is_object()) return nullptr;
            auto found = entry.find(key);
            return found != entry.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
        };
        const std::string* id = text("id");
        const std::string* url = text("url");
        const std::string* name = text("name");
        if (id == nullptr || url == nullptr || name == nullptr || id->empty()) {
            return Targets::fail("each target needs the texts id, url and name");
        }
        if (checkable(*url)) targets.push_back(CheckTarget{*id, *url, *name});
    }
    return Targets::ok(std::move(targets));
}

std::string status_user_agent(std::string_view version) {
    return "Quenzar-Dashboard/" + std::string(version);
}

}  // namespace quenzar
