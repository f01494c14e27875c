/*
 * Fetches a set of widgets over HTTP at their intervals and hands the page those results that
 * differ from the one before. `pump` is the hub: it starts waiting tests, then due widgets, and
 * arms one timer for the next due time. Each start makes a Job that `run_job` takes through login,
 * request and retries; `widget_values` turns the answer into JSON, and `complete` stores it,
 * queues it for the page and pumps again. `running_` counts the taken slots, so code that ends or
 * drops a fetch must correct it before pumping. All of it relies on one main loop and takes no
 * locks.
 */
#include "widgets/widget_engine.hpp"

#include <glib.h>

#include <algorithm>
#include <utility>

#include "common/json_text.hpp"
#include "common/translation.hpp"

namespace quenzar {

namespace {

using nlohmann::json;

// What a service lent a widget for its next requests.
struct Session {
    std::string token;    // a header value read from the login's answer
    std::string cookie;   // "name=value" set by the login's answer
    std::string handout;  // the header value a 409 answer asked for
};

// One entry for each mapping, in the same order: `widget_values` fills entry i from mapping i, and
// `complete` pairs old and new values by the same index.
json empty_values(const WidgetSpec& spec) {
    json values = json::array();
    for (const auto& mapping : spec.mappings) {
        values.push_back({{"label", mapping.label}, {"field", mapping.field.text}, {"value", nullptr}});
    }
    return values;
}

std::int64_t epoch_ms() {
    return g_get_real_time() / 1000;
}

std::string http_error(int status) {
    if (status == 401 || status == 403) return tr("Widget: HTTP {} — chiave non valida", std::to_string(status));
    return tr("Widget: HTTP {}", std::to_string(status));
}

// The check time changes from fetch to fetch, so a comparison that kept it would find every result
// new. Erasing a missing key does nothing, so a result not yet stamped passes through unchanged.
json without_time(const json& result) {
    json copy = result;
    copy.erase("checked");
    return copy;
}

}  // namespace

// A failed transfer, a status outside 200 to 299 and a body that is not JSON each end the reading
// early, with all values null. After that the mappings are read one by one: with three of them and
// the second field missing, values 0 and 2 are filled, value 1 stays null and `error` names the
// second field.
json widget_values(const WidgetSpec& spec, const FetchOutcome& outcome, std::chrono::system_clock::time_point now) {
    json result{{"values", empty_values(spec)}, {"error", nullptr}, {"code", outcome.status}};
    if (!outcome.error.empty()) {
        result["error"] = outcome.error;
        return result;
    }
    if (outcome.status < 200 || outcome.status >= 300) {
        result["error"] = http_error(outcome.status);
        return result;
    }
    json_text::ReadOptions options;
    options.replace_lone_surrogates = true;
    auto document = json_text::parse(outcome.body, options);
    if (!document) {
        result["error"] = tr("Widget: la risposta non è JSON");
        return result;
    }
    json& values = result["values"];
    for (std::size_t i = 0; i < spec.mappings.size(); ++i) {
        const WidgetMapping& mapping = spec.mappings[i];
        const json* found = find_field(document.value(), mapping.field);
        if (found == nullptr) {
            if (result["error"].is_null()) result["error"] = "Widget: campo " + mapping.field.text + " assente";
            continue;
        }
        auto text = format_value(*found, mapping.format, mapping.scale, mapping.field.text, now);
        if (!text) {
            if (result["error"].is_null()) result["error"] = "Widget: " + text.error();
            continue;
        }
        // Prefix and suffix go only around a value that could be formatted. A failed one must stay
        // a bare null, since that is what `complete` looks for when it puts the previous value
        // back.
        values[i]["value"] = mapping.prefix + text.value() + mapping.suffix;
    }
    return result;
}

struct WidgetEngine::Entry {
    WidgetTarget target;
    std::string fingerprint;
    // A failure until `widget_spec` has been called. While it is one, `pump` and `arm_timer` pass
    // the entry over.
    Result<WidgetSpec> spec = Result<WidgetSpec>::fail("");
    // Shared with the running job. `refresh_secrets` puts a new object here, and a job still under
    // way goes on with the old one, which no later fetch reads.
    std::shared_ptr<Session> session = std::make_shared<Session>();
    // Microseconds on the monotonic clock, so setting the wall clock neither delays nor hastens a
    // fetch.
    std::int64_t due_us = 0;
    bool running = false;
    // Raised when the widget's settings change, so that the answer to a fetch begun with the old
    // settings is told apart and dropped.
    unsigned generation = 0;
    json last;  // the last result sent, without its time
    json result;
};

// One fetch of a widget: the login first when the service wants one and none is held, then the
// widget's own request, once more after a 409 that hands out a session header or a 401 that ends
// a session.
struct WidgetEngine::Job {
    // A copy, because the entry may get another spec or disappear while the job waits for its
    // answer.
    WidgetSpec spec;
    std::shared_ptr<Session> session;
    std::function<void(json)> done;
    // Set after a fresh login as well as by the retry, so a session refused right after it was
    // obtained is reported instead of leading to another login.
    bool relogged = false;
    bool handed_out = false;
};

WidgetEngine::WidgetEngine(WidgetEngineOptions options, SecretLookup secrets, PageSink page)
    : options_(std::move(options)), secrets_(std::move(secrets)), page_(std::move(page)), fetcher_(options_.fetch) {}

WidgetEngine::~WidgetEngine() {
    *alive_ = false;
    // Both sources carry a plain pointer to the engine, so they must leave the main loop before it
    // goes. The unref gives back the reference held since their creation.
    for (GSource* source : {timer_, flush_source_}) {
        if (source != nullptr) {
            g_source_destroy(source);
            g_source_unref(source);
        }
    }
}

// Builds the new map beside the old one. A widget with the same address and settings moves over
// whole, with its session, last result, due time and running fetch; a new or changed one starts
// afresh and is due at once.
json WidgetEngine::set_widgets(std::vector<WidgetTarget> targets, std::map<std::string, std::string> pins) {
    fetcher_.set_pinned_certificates(std::move(pins));
    std::map<std::string, std::unique_ptr<Entry>> next;
    const std::int64_t now = g_get_monotonic_time();
    json known = json::array();
    for (auto& target : targets) {
        // The first target with an id wins. A second one must not get past this line: the old
        // entry may already have been moved out, leaving a null pointer in `entries_`.
        if (next.contains(target.id)) continue;
        // The name is not part of it, so a renamed tile keeps its session and schedule. The
        // `replace` handler keeps `dump` from throwing on text that is not valid UTF-8.
        const std::string fingerprint =
            target.url + '\n' + target.widget.dump(-1, ' ', false, json::error_handler_t::replace);
        auto kept = entries_.find(target.id);
        std::unique_ptr<Entry> entry;
        if (kept != entries_.end() && kept->second->fingerprint == fingerprint) {
            entry = std::move(kept->second);
            entry->target.name = target.name;
        } else {
            entry = std::make_unique<Entry>();
            entry->generation = kept != entries_.end() ? kept->second->generation + 1 : 0;
            entry->fingerprint = fingerprint;
            // Reads `target`, so it has to come before the move below.
            entry->spec = widget_spec(target.widget, target.url, secrets_);
            entry->target = std::move(target);
            entry->due_us = now;
        }
        if (!entry->result.is_null()) {
            known.push_back(entry->result);
        } else {
            // Nothing fetched yet: the page gets the labels with null values, or the reason the
            // settings cannot be used, and a null `checked`.
            const bool ok = static_cast<bool>(entry->spec);
            known.push_back({{"id", entry->target.id},
                             {"display", ok && entry->spec.value().list ? "list" : "block"},
                             {"values", ok ? empty_values(entry->spec.value()) : json::array()},
                             {"error", ok ? json(nullptr) : json(entry->spec.error())},
                             {"code", 0},
                             {"checked", nullptr}});
        }
        const std::string id = entry->target.id;
        next.emplace(id, std::move(entry));
    }
    // A widget that left keeps nothing: a fetch still running is forgotten when it ends.
    entries_ = std::move(next);
    // Counted anew because dropped entries give up their slots here, not when their requests end.
    // With one test and three widgets running, removing one of those widgets leaves 1 + 2 = 3.
    running_ = tests_running_;
    for (const auto& [id, entry] : entries_) running_ += entry->running ? 1 : 0;
    pump();
    return known;
}

// Hiding cancels no request: those under way still end and reach the page. The `pump` then only
// drops the timer, as nothing is scheduled while hidden; when shown again it starts whatever fell
// due meanwhile.
void WidgetEngine::set_visible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    pump();
}

void WidgetEngine::test(const WidgetTarget& target, TestDone done) {
    tests_.emplace_back(target, std::move(done));
    pump();
}

// The session object is replaced, not emptied, so a job already under way keeps the token and
// cookie it is working with.
void WidgetEngine::refresh_secrets() {
    for (auto& [id, entry] : entries_) {
        entry->spec = widget_spec(entry->target.widget, entry->target.url, secrets_);
        entry->session = std::make_shared<Session>();
        entry->due_us = g_get_monotonic_time();
    }
    pump();
}

// Has to be called after each change to the slots, the queue, the entries or the visibility, as
// nothing else starts a fetch. With four slots, three taken and two tests waiting, one test
// starts, the other waits, and no widget gets a turn.
void WidgetEngine::pump() {
    // Tests first: the user is waiting for them.
    while (running_ < options_.max_running && !tests_.empty()) {
        auto [target, done] = std::move(tests_.front());
        // Off the queue before anything is called: `done` may ask for another test, which enters
        // `pump` again.
        tests_.erase(tests_.begin());
        auto spec = widget_spec(target.widget, target.url, secrets_);
        if (!spec) {
            // Answered without taking a slot, possibly before `test` has returned to its caller.
            done(json{{"values", json::array()}, {"error", spec.error()}, {"code", 0}});
            continue;
        }
        running_ += 1;
        tests_running_ += 1;
        auto job = std::make_shared<Job>();
        job->spec = std::move(spec.value());
        job->session = std::make_shared<Session>();
        // Copied out so that `done` need not hold the job that owns it; the two would keep each
        // other alive.
        const bool list = job->spec.list;
        job->done = [this, alive = std::weak_ptr<bool>(alive_), done = std::move(done), list](json result) {
            if (alive.expired()) return;
            // The slot is given back before `done` runs, so a test started from there can use it.
            running_ -= 1;
            tests_running_ -= 1;
            result["display"] = list ? "list" : "block";
            done(std::move(result));
            pump();
        };
        run_job(job);
    }
    if (visible_) {
        const std::int64_t now = g_get_monotonic_time();
        std::vector<Entry*> due;
        for (auto& [id, entry] : entries_) {
            if (!entry->running && entry->spec && entry->due_us <= now) due.push_back(entry.get());
        }
        // The longest overdue go first, so that a few widgets with short intervals cannot keep the
        // others waiting. With two free slots and five due, the two with the smallest `due_us`
        // start.
        std::sort(due.begin(), due.end(), [](const Entry* a, const Entry* b) { return a->due_us < b->due_us; });
        for (Entry* entry : due) {
            if (running_ >= options_.max_running) break;
            start(*entry);
        }
    }
    arm_timer();
}

void WidgetEngine::arm_timer() {
    if (timer_ != nullptr) {
        g_source_destroy(timer_);
        g_source_unref(timer_);
        timer_ = nullptr;
    }
    // With all slots taken no timer is needed: the end of a request pumps, and that arms it again.
    if (!visible_ || running_ >= options_.max_running) return;
    std::optional<std::int64_t> earliest;
    for (const auto& [id, entry] : entries_) {
        if (entry->running || !entry->spec) continue;
        if (!earliest || entry->due_us < *earliest) earliest = entry->due_us;
    }
    if (!earliest) return;
    // Rounded up to whole milliseconds: 1500 µs left gives 2499 / 1000 = 2 ms. Rounded down, the
    // timer would fire before anything is due and be armed again for nothing. A time already past
    // gives 0.
    const std::int64_t wait_ms = std::max<std::int64_t>(0, (*earliest - g_get_monotonic_time() + 999) / 1000);
    timer_ = g_timeout_source_new(static_cast<guint>(std::min<std::int64_t>(wait_ms, G_MAXUINT)));
    g_source_set_callback(
        timer_,
        [](gpointer data) -> gboolean {
            auto* engine = static_cast<WidgetEngine*>(data);
            // Cleared before `pump`, which arms the next timer and must not find this one. The
            // main loop holds its own reference until the callback returns.
            g_source_unref(engine->timer_);
            engine->timer_ = nullptr;
            engine->pump();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(timer_, g_main_context_get_thread_default());
}

void WidgetEngine::start(Entry& entry) {
    entry.running = true;
    running_ += 1;
    auto job = std::make_shared<Job>();
    job->spec = entry.spec.value();
    job->session = entry.session;
    // Holds the id and generation, not the entry, because `set_widgets` may free the entry before
    // the answer comes.
    job->done = [this, alive = std::weak_ptr<bool>(alive_), id = entry.target.id,
                 generation = entry.generation](json result) {
        if (alive.expired()) return;
        auto found = entries_.find(id);
        if (found == entries_.end() || found->second->generation != generation || !found->second->running) {
            // Replaced or removed while it ran: set_widgets already stopped counting it.
            pump();
            return;
        }
        running_ -= 1;
        complete(id, std::move(result));
    };
    run_job(job);
}

// Takes the job one round further and is called again for a retry. When a held session has
// expired, the request gets a 401, the session is emptied, this method logs in, and the request
// goes out a second time; whatever that answers is final.
void WidgetEngine::run_job(const std::shared_ptr<Job>& job) {
    const auto main_request = [this](const std::shared_ptr<Job>& job) {
        WidgetRequest request = job->spec.request;
        const Session& session = *job->session;
        if (job->spec.login) {
            // Token and cookie are independent: a login may yield either or both, and what is held
            // is sent.
            if (!job->spec.login->token_header.empty() && !session.token.empty()) {
                request.headers.emplace_back(job->spec.login->token_header, session.token);
            }
            if (!session.cookie.empty()) request.headers.emplace_back("Cookie", session.cookie);
        }
        if (!job->spec.session_header.empty() && !session.handout.empty()) {
            request.headers.emplace_back(job->spec.session_header, session.handout);
        }
        fetcher_.fetch(request, [this, job](FetchOutcome outcome) {
            if (outcome.error.empty() && outcome.status == 409 && !job->spec.session_header.empty() &&
                !job->handed_out) {
                std::string name = job->spec.session_header;
                // The fetcher stores header names in lower case, so the configured name must be
                // lowered to match. If the answer lacks the header, the 409 is reported as an
                // ordinary HTTP error.
                std::transform(name.begin(), name.end(), name.begin(), [](char c) { return g_ascii_tolower(c); });
                if (auto handed = outcome.headers.find(name); handed != outcome.headers.end()) {
                    job->handed_out = true;
                    job->session->handout = handed->second;
                    run_job(job);
                    return;
                }
            }
            if (outcome.error.empty() && (outcome.status == 401 || outcome.status == 403) && job->spec.login &&
                !job->relogged) {
                // The session ended: one new login.
                job->relogged = true;
                // Both must be empty, or `run_job` would skip the login and send the refused
                // session again.
                job->session->token.clear();
                job->session->cookie.clear();
                run_job(job);
                return;
            }
            job->done(widget_values(job->spec, outcome, std::chrono::system_clock::now()));
        });
    };
    const Session& session = *job->session;
    if (job->spec.login && session.token.empty() && session.cookie.empty()) {
        fetcher_.fetch(job->spec.login->request, [job, main_request](FetchOutcome outcome) {
            if (!outcome.error.empty() || outcome.status < 200 || outcome.status >= 300) {
                WidgetSpec& spec = job->spec;
                json result{{"values", empty_values(spec)},
                            {"error", outcome.error.empty() ? http_error(outcome.status) : outcome.error},
                            {"code", outcome.status}};
                job->done(std::move(result));
                return;
            }
            const WidgetLogin& login = *job->spec.login;
            if (!login.cookie.empty()) {
                for (const auto& cookie : outcome.cookies) {
                    // The "=" keeps a cookie whose name merely begins with the wanted one from
                    // matching. If several match, the last is kept.
                    if (cookie.starts_with(login.cookie + "=")) job->session->cookie = cookie;
                }
            }
            if (login.token_field) {
                auto document = json_text::parse(outcome.body);
                const json* token = document ? find_field(document.value(), *login.token_field) : nullptr;
                if (token != nullptr && token->is_string()) job->session->token = token->get<std::string>();
            }
            // A 2xx status alone does not prove the login worked. With neither cookie nor token
            // the request would go out without a session, so it ends here.
            if (job->session->cookie.empty() && job->session->token.empty()) {
                job->done(json{{"values", empty_values(job->spec)},
                               {"error", tr("Widget: accesso rifiutato — credenziali non valide")},
                               {"code", outcome.status}});
                return;
            }
            job->relogged = true;
            main_request(job);
        });
        return;
    }
    main_request(job);
}

// The old values are filled in before the comparison. If a widget showing 5 stops answering, the
// first failure reaches the page as 5 with an error; an identical second failure equals `last` and
// is not sent, though the stored result gets its new check time.
void WidgetEngine::complete(const std::string& id, json result) {
    Entry& entry = *entries_.at(id);
    entry.running = false;
    // Counted from the end of the fetch, so a slow service is not asked again while it is still
    // answering.
    entry.due_us = g_get_monotonic_time() + entry.spec.value().interval.count() * 1000;
    result["id"] = id;
    result["display"] = entry.spec.value().list ? "list" : "block";
    // A widget that stopped answering keeps its last values, dimmed in the page.
    if (!result["error"].is_null() && !entry.result.is_null()) {
        json& values = result["values"];
        const json& before = entry.result["values"];
        for (std::size_t i = 0; i < values.size() && i < before.size(); ++i) {
            if (values[i]["value"].is_null()) values[i]["value"] = before[i]["value"];
        }
    }
    json compared = without_time(result);
    result["checked"] = epoch_ms();
    entry.result = result;
    if (compared != entry.last) {
        entry.last = std::move(compared);
        queue_for_page(std::move(result));
    }
    pump();
}

// The first result starts the delay and later ones join it without extending it: with 100 ms,
// results at 0, 30 and 90 ms leave together at about 100.
void WidgetEngine::queue_for_page(json result) {
    pending_.push_back(std::move(result));
    if (flush_source_ != nullptr) return;
    flush_source_ = g_timeout_source_new(static_cast<guint>(options_.batch_delay.count()));
    g_source_set_callback(
        flush_source_,
        [](gpointer data) -> gboolean {
            auto* engine = static_cast<WidgetEngine*>(data);
            g_source_unref(engine->flush_source_);
            engine->flush_source_ = nullptr;
            engine->flush();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(flush_source_, g_main_context_get_thread_default());
}

void WidgetEngine::flush() {
    // Emptied before the page is called, so results queued from there go into the next batch.
    json results = std::move(pending_);
    pending_ = json::array();
    if (page_ && !results.empty()) page_(std::move(results));
}

// All or nothing: one malformed item fails the whole list, so the caller never gets part of it.
Result<std::vector<WidgetTarget>> widget_targets_from_json(const json& list) {
    using R = Result<std::vector<WidgetTarget>>;
    if (!list.is_array()) return R::fail("expected a list");
    std::vector<WidgetTarget> targets;
    for (const json& item : list) {
        if (!item.is_object()) return R::fail("expected objects");
        // Tells three cases apart: a missing or null key reads as an empty text, a string as
        // itself, and another type as nullopt, which fails the request.
        const auto text = [&](const char* key) -> std::optional<std::string> {
            const auto found = item.find(key);
            if (found == item.end() || found->is_null()) return std::string();
            if (!found->is_string()) return std::nullopt;
            return found->get<std::string>();
        };
        auto id = text("id");
        auto url = text("url");
        auto name = text("name");
        if (!id || !url || !name) return R::fail("id, url and name must be strings");
        const auto widget = item.find("widget");
        if (widget == item.end() || !widget->is_object()) return R::fail("expected a widget object");
        targets.push_back(WidgetTarget{std::move(*id), std::move(*url), std::move(*name), *widget});
    }
    return R::ok(std::move(targets));
}

}  // namespace quenzar
