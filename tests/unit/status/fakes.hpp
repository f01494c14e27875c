#pragma once

// A clock moved by hand and a probe answered by hand, for the schedule's tests.

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "status/check_clock.hpp"
#include "status/host_scope.hpp"
#include "status/service_probe.hpp"

namespace quenzar::testing {

class ManualClock final : public CheckClock {
public:
    TaskId after(std::chrono::milliseconds delay, std::function<void()> task) override {
        const TaskId id = next_++;
        tasks_.emplace(id, Task{now_ + delay.count(), std::move(task)});
        return id;
    }
    void cancel(TaskId id) override { tasks_.erase(id); }
    std::int64_t wall_ms() const override { return 1'700'000'000'000 + now_; }

    // Moves time on by `ms`, running what falls due in order (tasks may add tasks).
    void advance(std::int64_t ms) {
        const std::int64_t end = now_ + ms;
        for (;;) {
            auto next = std::min_element(tasks_.begin(), tasks_.end(), [](const auto& a, const auto& b) {
                return a.second.due < b.second.due || (a.second.due == b.second.due && a.first < b.first);
            });
            if (next == tasks_.end() || next->second.due > end) break;
            now_ = next->second.due;
            auto task = std::move(next->second.run);
            tasks_.erase(next);
            task();
        }
        now_ = end;
    }
    std::int64_t now() const { return now_; }
    std::size_t pending() const { return tasks_.size(); }

private:
    struct Task {
        std::int64_t due;
        std::function<void()> run;
    };
    std::int64_t now_ = 0;
    TaskId next_ = 1;
    std::map<TaskId, Task> tasks_;
};

class ManualProbe final : public ServiceProbe {
public:
    struct Started {
        ProbeId id;
        std::string url;
        Done done;
    };

    ProbeId start(const std::string& url, Done done) override {
        const ProbeId id = next_++;
        running.push_back(Started{id, url, std::move(done)});
        started.push_back(url);
        return id;
    }
    ProbeId start_with(const std::string& url, const CheckOptions& options, Done done) override {
        started_options.push_back(options);
        return start(url, std::move(done));
    }
    void cancel(ProbeId id) override {
        auto found = std::find_if(running.begin(), running.end(), [id](const Started& s) { return s.id == id; });
        if (found == running.end()) return;
        cancelled.push_back(found->url);
        running.erase(found);
    }

    // Answers the oldest running check of `url`; false when there is none.
    bool answer(const std::string& url, ProbeOutcome outcome) {
        auto found = std::find_if(running.begin(), running.end(), [&url](const Started& s) { return s.url == url; });
        if (found == running.end()) return false;
        Done done = std::move(found->done);
        running.erase(found);
        done(std::move(outcome));
        return true;
    }
    // Answers every running check with `outcome` until none is left.
    void answer_all(const ProbeOutcome& outcome) {
        while (!running.empty()) answer(running.front().url, outcome);
    }
    void set_pinned_certificates(std::map<std::string, std::string> pins) override { pinned = std::move(pins); }
    std::vector<std::string> running_urls() const {
        std::vector<std::string> urls;
        for (const auto& s : running) urls.push_back(s.url);
        return urls;
    }

    std::vector<Started> running;
    std::vector<std::string> started;
    std::vector<CheckOptions> started_options;  // of the checks started with options, in order
    std::vector<std::string> cancelled;
    std::map<std::string, std::string> pinned;

private:
    ProbeId next_ = 1;
};

// Judges hosts when told to: `answer(host, own)` answers every question about `host` so far.
class ManualClassifier final : public HostClassifier {
public:
    void classify(const std::string& host, Done done) override {
        asked.push_back(host);
        waiting.emplace_back(host, std::move(done));
    }
    void answer(const std::string& host, bool own) {
        std::vector<Done> due;
        std::erase_if(waiting, [&](auto& entry) {
            if (entry.first != host) return false;
            due.push_back(std::move(entry.second));
            return true;
        });
        for (auto& done : due) done(own);
    }
    std::vector<std::string> asked;
    std::vector<std::pair<std::string, Done>> waiting;
};

// A probe that answers by itself on a clock: after `delay(url)`, with `outcome(url)`.
class TimedProbe final : public ServiceProbe {
public:
    using Answer = std::function<std::pair<std::int64_t, ProbeOutcome>(const std::string& url)>;
    TimedProbe(CheckClock& clock, Answer answer) : clock_(clock), answer_(std::move(answer)) {}

    ProbeId start(const std::string& url, Done done) override {
        const ProbeId id = next_++;
        auto [delay, outcome] = answer_(url);
        started.push_back(url);
        running_ += 1;
        most_at_once = std::max(most_at_once, running_);
        tasks_[id] = clock_.after(std::chrono::milliseconds(delay), [this, id, done, outcome] {
            tasks_.erase(id);
            running_ -= 1;
            done(outcome);
        });
        return id;
    }
    void cancel(ProbeId id) override {
        auto found = tasks_.find(id);
        if (found == tasks_.end()) return;
        clock_.cancel(found->second);
        tasks_.erase(found);
        running_ -= 1;
    }
    void set_pinned_certificates(std::map<std::string, std::string> pins) override { pinned = std::move(pins); }

    std::vector<std::string> started;
    std::size_t most_at_once = 0;
    std::map<std::string, std::string> pinned;

private:
    CheckClock& clock_;
    Answer answer_;
    ProbeId next_ = 1;
    std::size_t running_ = 0;
    std::map<ProbeId, CheckClock::TaskId> tasks_;
};

inline ProbeOutcome answered(int code, std::int64_t ms = 20) {
    return ProbeOutcome{code, "", false, std::chrono::milliseconds(ms), ""};
}
inline ProbeOutcome failed(std::string error) {
    return ProbeOutcome{0, std::move(error), false, std::chrono::milliseconds(3), ""};
}

}  // namespace quenzar::testing
