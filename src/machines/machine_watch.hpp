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
#include "machines/machine_reader.hpp"
#include "status/check_clock.hpp"

namespace quenzar {

// How often machines are read while the window can be seen; never while it cannot.
inline constexpr std::chrono::seconds kMachineIntervalDefault{5};
inline constexpr std::chrono::seconds kMachineIntervalLeast{2};
inline constexpr std::chrono::seconds kMachineIntervalMost{60};

// The machines on the dashboard, read in rounds while the window is visible. Each read's figures
// (counters against the read before) go to the page in batches as
// { id, status, cpu, memory, disk, received, sent, temperature, uptime, ms, checked, error, since }.
class MachineWatch {
public:
    using PageSink = std::function<void(nlohmann::json results)>;
    // Every read as it ends: the machine, whether it answered, how long it took.
    using ReadSink = std::function<void(const std::string& id, bool up, std::chrono::milliseconds elapsed,
                                        const nlohmann::json& result)>;

    MachineWatch(MachineReader& reader, CheckClock& clock, PageSink page,
                 std::chrono::milliseconds batch_delay = std::chrono::milliseconds(100));
    ~MachineWatch();
    MachineWatch(const MachineWatch&) = delete;
    MachineWatch& operator=(const MachineWatch&) = delete;

    // Replaces the machines (new or changed ones are read at once while visible); returns the
    // results already known for them.
    nlohmann::json set_targets(std::vector<MachineTarget> targets);
    // Clamped to 2–60 s.
    void set_interval(std::chrono::milliseconds interval);
    void set_visible(bool visible);
    // Reads these machines now (while visible) unless a read of theirs is under way: a machine
    // being switched on is watched more closely than the rounds allow.
    void read_now(const std::vector<std::string>& ids);
    void on_read(ReadSink sink) { read_sink_ = std::move(sink); }

    std::chrono::milliseconds interval() const { return interval_; }

private:
    struct Machine {  // NOLINT(bugprone-exception-escape): its implicit moves may throw; none is relied on
        MachineTarget target;
        std::optional<MachineReading> before;
        std::optional<MachineReader::ReadId> reading;
        std::int64_t started_ms = 0;
        nlohmann::json last;  // the last result sent, null before the first
        std::int64_t down_since = 0;
        bool follow_up = false;
    };

    void round();
    void schedule_round(std::chrono::milliseconds delay);
    void start(Machine& machine);
    void done(const std::string& id, Result<MachineReading> reading);
    void queue(nlohmann::json result);

    MachineReader& reader_;
    CheckClock& clock_;
    PageSink page_;
    ReadSink read_sink_;
    std::chrono::milliseconds batch_delay_;
    std::chrono::milliseconds interval_ = kMachineIntervalDefault;
    bool visible_ = true;
    std::map<std::string, Machine> machines_;
    std::optional<CheckClock::TaskId> round_task_;
    std::optional<CheckClock::TaskId> follow_up_task_;
    std::optional<CheckClock::TaskId> flush_task_;
    nlohmann::json pending_ = nlohmann::json::array();
};

// The machines of a `set_machine_targets` request: [{ id, source, target, instance? }]. Only
// http and https addresses are read.
Result<std::vector<MachineTarget>> machine_targets_from_json(const nlohmann::json& list);

}  // namespace quenzar

namespace quenzar {

// The watch as the program runs it: reads over HTTP, timed on the main loop.
class MachineService {
public:
    MachineService(HttpMachineReaderOptions options, MachineWatch::PageSink page);
    MachineWatch& watch() { return watch_; }
    HttpMachineReader& reader() { return reader_; }

private:
    std::unique_ptr<CheckClock> clock_;
    HttpMachineReader reader_;
    MachineWatch watch_;
};

}  // namespace quenzar
