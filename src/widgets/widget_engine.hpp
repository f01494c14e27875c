#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "widgets/widget_fetch.hpp"
#include "widgets/widget_spec.hpp"

typedef struct _GSource GSource;

namespace quenzar {

// A tile with a widget as the page names it. (Its implicit moves are not noexcept because of the
// JSON values it holds; nothing here needs them to be.)
struct WidgetTarget {  // NOLINT(bugprone-exception-escape)
    std::string id;
    std::string url;  // the tile's address: a preset's requests go there
    std::string name;
    nlohmann::json widget;
};

struct WidgetEngineOptions {
    FetchOptions fetch;
    std::size_t max_running = 4;
    // Results that arrive close together reach the page as one update.
    std::chrono::milliseconds batch_delay{100};
};

// The values of `spec` read from `outcome`: { values: [{ label, field, value }], error, code },
// `value` null where it could not be read, `error` the first reason something is missing (null
// when all is well). Secrets never appear in it.
nlohmann::json widget_values(const WidgetSpec& spec, const FetchOutcome& outcome,
                             std::chrono::system_clock::time_point now);

// The widgets of the shown tiles, fetched on the main loop of the calling thread: each every
// `refreshInterval` while the window can be seen (none while it is hidden, all that are due at
// once when it is shown again), at most `max_running` requests at once, a widget whose
// configuration changed at once. A result that differs from the one before reaches the page as
// { id, display, values, error, code, checked }.
class WidgetEngine {
public:
    using PageSink = std::function<void(nlohmann::json results)>;
    using TestDone = std::function<void(nlohmann::json result)>;

    WidgetEngine(WidgetEngineOptions options, SecretLookup secrets, PageSink page);
    ~WidgetEngine();
    WidgetEngine(const WidgetEngine&) = delete;
    WidgetEngine& operator=(const WidgetEngine&) = delete;

    // Replaces the widgets; returns what is known of them (the labels at least).
    nlohmann::json set_widgets(std::vector<WidgetTarget> targets, std::map<std::string, std::string> pins = {});
    void set_visible(bool visible);
    // Fetches `target`'s widget once, ahead of the scheduled ones, and answers with its result.
    void test(const WidgetTarget& target, TestDone done);
    // Forgets what the secrets lent (sessions, cookies) so that the next fetch reads them again.
    void refresh_secrets();

    std::size_t running() const { return running_; }

    struct Entry;

private:
    struct Job;
    void pump();
    void arm_timer();
    void start(Entry& entry);
    void complete(const std::string& id, nlohmann::json result);
    void queue_for_page(nlohmann::json result);
    void flush();
    void run_job(const std::shared_ptr<Job>& job);

    WidgetEngineOptions options_;
    SecretLookup secrets_;
    PageSink page_;
    WidgetFetcher fetcher_;
    std::map<std::string, std::unique_ptr<Entry>> entries_;
    std::vector<std::pair<WidgetTarget, TestDone>> tests_;
    std::size_t running_ = 0;
    std::size_t tests_running_ = 0;
    bool visible_ = true;
    GSource* timer_ = nullptr;
    GSource* flush_source_ = nullptr;
    nlohmann::json pending_ = nlohmann::json::array();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The widgets of a `set_widgets` or `test_widget` request: [{ id, url, name, widget }].
Result<std::vector<WidgetTarget>> widget_targets_from_json(const nlohmann::json& list);

}  // namespace quenzar
