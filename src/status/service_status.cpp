/*
 * Decides which web tiles are checked and carries the results to the page and the alerts. Setting
 * the targets splits them by host verdict: the scheduler gets those to be checked, targets on
 * public hosts are recorded as off, and those whose host is being looked up wait. A lookup answer
 * that changes a verdict runs the split again. Scheduler results gather in one pending array,
 * which a delayed flush hands to the page after reviewing the alerts. The free functions at the
 * end turn request JSON into the targets and pins used here.
 */
#include "status/service_status.hpp"

#include <glib.h>

#include <algorithm>
#include <random>
#include <utility>

#include "status/glib_clock.hpp"
#include "status/host_probe.hpp"
#include "status/http_probe.hpp"
#include "status/service_address.hpp"

namespace quenzar {

namespace {

constexpr std::chrono::milliseconds kLookupAgain = std::chrono::minutes(10);

std::function<double()> jitter_source() {
    // std::function needs a copyable callable, so the engine is shared and copies of the source
    // draw from one sequence.
    auto engine = std::make_shared<std::minstd_rand>(std::random_device{}());
    return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

bool checkable(const std::string& url) {
    if (is_host_check(url)) return true;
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

// A target's `accept` (HTTP statuses) and `timeout` (whole seconds, 1-60); a value of the wrong
// kind or out of range is left out, the check then keeping its defaults.
CheckOptions check_options(const nlohmann::json& entry) {
    CheckOptions options;
    if (auto accept = entry.find("accept"); accept != entry.end() && accept->is_array()) {
        for (const auto& code : *accept) {
            if (!code.is_number_integer()) continue;
            const auto value = code.get<std::int64_t>();
            // Compared as 64-bit before narrowing: 503 is kept, 600 is dropped, and a huge number
            // cannot wrap into the range.
            if (value >= 100 && value <= 599) options.accept.push_back(static_cast<int>(value));
        }
    }
    if (auto timeout = entry.find("timeout"); timeout != entry.end() && timeout->is_number()) {
        const double seconds = timeout->get<double>();
        if (seconds >= kShortestCheckLimit && seconds <= kLongestCheckLimit) {
            // Fractions survive to the millisecond, so 2.5 becomes 2500 ms.
            options.limit = std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
        }
    }
    return options;
}

}  // namespace

ServiceStatus::ServiceStatus(ServiceStatusOptions options, PageSink page, AlertSink alert)
    : own_clock_(std::make_unique<GlibClock>()),
      own_web_probe_(std::make_unique<HttpProbe>(probe_options(options.user_agent))),
      own_host_probe_(std::make_unique<HostProbe>()),
      own_probe_(std::make_unique<SplitProbe>(*own_web_probe_, *own_host_probe_)),
      own_classifier_(std::make_unique<ResolverClassifier>()),
      probe_(*own_probe_),
      clock_(*own_clock_),
      classifier_(*own_classifier_),
      options_(std::move(options)),
      page_(std::move(page)),
      alert_(std::move(alert)) {
    // Built in the body, once the members it refers to exist. The schedule is read from options_,
    // since the parameter has been moved from.
    scheduler_ = std::make_unique<CheckScheduler>(
        probe_, clock_, options_.schedule,
        [this](const CheckTarget& target, const CheckResult& result) { on_result(target, result); }, jitter_source());
}

ServiceStatus::ServiceStatus(ServiceProbe& probe, CheckClock& clock, HostClassifier& classifier,
                             ServiceStatusOptions options, PageSink page, AlertSink alert)
    : probe_(probe),
      clock_(clock),
      classifier_(classifier),
      options_(std::move(options)),
      page_(std::move(page)),
      alert_(std::move(alert)) {
    scheduler_ = std::make_unique<CheckScheduler>(
        probe_, clock_, options_.schedule,
        [this](const CheckTarget& target, const CheckResult& result) { on_result(target, result); }, jitter_source());
}

ServiceStatus::~ServiceStatus() {
    *alive_ = false;
    // The delayed flush captures this, so it must not outlive the object.
    if (flush_task_) clock_.cancel(*flush_task_);
    // The scheduler cancels its checks while the probe still exists.
    scheduler_.reset();
}

std::optional<CheckResult> ServiceStatus::off_result(const CheckTarget& target) const {
    auto since = off_.find(target.id);
    if (since == off_.end()) return std::nullopt;
    CheckResult result;
    result.state = ServiceState::off;
    result.checked_at_ms = since->second;
    return result;
}

void ServiceStatus::judge(const std::string& host) {
    // try_emplace leaves an earlier verdict in place, so a repeated lookup does not interrupt the
    // checks of a host already judged.
    scopes_.try_emplace(host, Scope::asking);
    std::weak_ptr<bool> alive = alive_;
    classifier_.classify(host, [this, alive, host](bool own) {
        // The weak pointer expires when alive_ is destroyed with this object, so a late answer
        // returns before touching a member.
        if (alive.expired()) return;
        resolved_at_[host] = clock_.wall_ms();
        const Scope verdict = own ? Scope::own : Scope::public_;
        // exchange returns the former verdict: asking to own applies the targets again, own to own
        // does nothing.
        if (std::exchange(scopes_[host], verdict) != verdict) apply_targets(true);
    });
}

void ServiceStatus::apply_targets(bool tell_page) {
    std::vector<CheckTarget> checked;
    std::map<std::string, std::int64_t> off;
    std::vector<std::string> newly_off;
    for (const auto& target : targets_) {
        auto origin = service_origin(target.url);
        // Targets marked always, and those without a web origin, skip the verdict and go straight
        // to the scheduler.
        if (!target.always && origin) {
            auto scope = scopes_.find(origin->host);
            if (scope == scopes_.end()) {
                // What the name says is known at once; anything else is asked of the resolver.
                const HostScope by_name = host_scope_by_name(origin->host);
                if (by_name == HostScope::ask_resolver) {
                    judge(origin->host);
                    continue;
                }
                // A verdict from the name gets no entry in resolved_at_, so set_visible does not
                // look it up again.
                scope = scopes_.emplace(origin->host, by_name == HostScope::own ? Scope::own : Scope::public_).first;
            }
            // A second target on the same host stops here too, so one lookup serves both.
            if (scope->second == Scope::asking) continue;
            if (scope->second == Scope::public_) {
                auto before = off_.find(target.id);
                // A target that was already off keeps its first time and is not announced again.
                off[target.id] = before != off_.end() ? before->second : clock_.wall_ms();
                if (before == off_.end()) newly_off.push_back(target.id);
                continue;
            }
        }
        checked.push_back(target);
    }
    // Replaced before off_result reads it below; targets that are gone or checked again lose their
    // entry here.
    off_ = std::move(off);
    scheduler_->set_targets(std::move(checked));
    for (const auto& target : targets_) {
        if (!tell_page || std::find(newly_off.begin(), newly_off.end(), target.id) == newly_off.end()) continue;
        queue_for_page(result_json(target.id, *off_result(target)));
    }
}

nlohmann::json ServiceStatus::set_targets(std::vector<CheckTarget> targets, bool alerts, PinnedCertificates pins) {
    // Turned on again: only changes seen from now on are told.
    if (alerts && !alerts_on_) alerts_ = StatusAlerts{};
    alerts_on_ = alerts;
    scheduler_->set_hidden_checks(alerts);
    targets_ = std::move(targets);
    // The targets whose pin came, went or changed are checked again with it.
    std::vector<std::string> again;
    if (pins != pins_) {
        for (const auto& target : targets_) {
            auto origin = service_origin(target.url);
            if (!origin || origin->scheme != "https") continue;
            const std::string endpoint = origin->endpoint();
            auto before = pins_.find(endpoint);
            auto after = pins.find(endpoint);
            // Same means absent in both maps, or present in both with equal fingerprints. The
            // first comparison rules out a missing after before it is read.
            const bool same = (before == pins_.end()) == (after == pins.end()) &&
                              (before == pins_.end() || before->second == after->second);
            if (!same) again.push_back(target.id);
        }
        pins_ = pins;
        probe_.set_pinned_certificates(std::move(pins));
    }
    // The reply tells the page of the targets left unchecked.
    apply_targets(false);
    // Comes after apply_targets, so the scheduler already holds the new list when asked.
    scheduler_->check_now(again);
    alerts_.keep_if([this](const std::string& id) { return scheduler_->target(id) != nullptr; });

    // Results of targets gone, or of an address since changed, must not reach the page.
    nlohmann::json still_pending = nlohmann::json::array();
    for (auto& result : pending_) {
        const std::string id = result["id"].get<std::string>();
        // A result stays when the scheduler still has one for its id or the target is off; the
        // rest go with the old array.
        if (scheduler_->last_result(id) != nullptr || off_.contains(id)) still_pending.push_back(std::move(result));
    }
    pending_ = std::move(still_pending);

    nlohmann::json known = nlohmann::json::array();
    for (const auto& target : targets_) {
        // Targets waiting for a lookup or for their first result add no entry to the reply.
        if (const CheckResult* result = scheduler_->last_result(target.id)) {
            known.push_back(result_json(target.id, *result, target.url));
        } else if (auto off = off_result(target)) {
            known.push_back(result_json(target.id, *off));
        }
    }
    return known;
}

void ServiceStatus::set_visible(bool visible) {
    scheduler_->set_visible(visible);
    if (!visible) return;
    // Names are looked up again now and then: a network joined or left changes what they are.
    const std::int64_t now = clock_.wall_ms();
    for (auto& [host, at] : resolved_at_) {
        if (now - at < kLookupAgain.count()) continue;
        // Stamped before the answer, so hiding and showing the window meanwhile starts no second
        // lookup. With the last one at 0 ms, 599999 is skipped and 600000 asks again.
        at = now;
        judge(host);
    }
}

void ServiceStatus::queue_for_page(nlohmann::json result) {
    pending_.push_back(std::move(result));
    // Only the first result arms the timer and later ones join it: with the default 100 ms,
    // results at 0, 40 and 90 ms leave together at 100.
    if (!flush_task_)
        flush_task_ = clock_.after(options_.batch_delay, [this] {
            // Cleared first, so a result queued while the flush runs can arm the next one.
            flush_task_.reset();
            flush();
        });
}

void ServiceStatus::on_result(const CheckTarget& target, const CheckResult& result) {
    queue_for_page(result_json(target.id, result, target.url));
    // observe gives the key to review; being a set, to_review_ holds a host once however many of
    // its targets reported.
    to_review_.insert(alerts_.observe(target, result));
}

void ServiceStatus::flush() {
    // The alerts speak of a host once its checks of the moment are all in.
    for (auto it = to_review_.begin(); it != to_review_.end();) {
        // A busy host stays in the set for a later flush, which the next queued result arms.
        if (scheduler_->host_busy(*it)) {
            ++it;
            continue;
        }
        // The review runs even with alerts off; only handing the alert over depends on alerts_on_.
        if (auto alert = alerts_.review(*it, clock_.wall_ms()); alert && alerts_on_ && alert_) alert_(*alert);
        it = to_review_.erase(it);
    }
    if (pending_.empty()) return;
    // pending_ is empty again before the page is called, so results queued from inside the sink
    // start a new batch.
    nlohmann::json batch = std::exchange(pending_, nlohmann::json::array());
    if (page_) page_(std::move(batch));
}

Result<PinnedCertificates> pins_from_json(const nlohmann::json& object) {
    using Pins = Result<PinnedCertificates>;
    if (!object.is_object()) return Pins::fail("the pinned certificates are not an object");
    PinnedCertificates pins;
    for (const auto& [endpoint, fingerprint] : object.items()) {
        if (!fingerprint.is_string()) return Pins::fail("each pinned certificate is a text");
        pins.emplace(endpoint, fingerprint.get<std::string>());
    }
    return Pins::ok(std::move(pins));
}

Result<std::vector<CheckTarget>> targets_from_json(const nlohmann::json& list) {
    using Targets = Result<std::vector<CheckTarget>>;
    if (!list.is_array()) return Targets::fail("the targets are not a list");
    std::vector<CheckTarget> targets;
    targets.reserve(list.size());
    for (const auto& entry : list) {
        // Returns a pointer into list, not a copy, and null when the entry is no object or the key
        // is missing or not text.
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
        bool always = false;
        // Three cases: no check key leaves always false, so the host's verdict decides; true
        // checks in spite of it; false leaves the target out.
        if (auto check = entry.find("check"); check != entry.end()) {
            if (!check->is_boolean()) return Targets::fail("check is true or false");
            // Switched off: never checked.
            if (!check->get<bool>()) continue;
            always = true;
        }
        // An address that cannot be checked is left out quietly, while a missing text fails the
        // whole list.
        if (checkable(*url)) targets.push_back(CheckTarget{*id, *url, *name, always, check_options(entry)});
    }
    return Targets::ok(std::move(targets));
}

std::string status_user_agent(std::string_view version) {
    return "Quenzar-Dashboard/" + std::string(version);
}

}  // namespace quenzar
