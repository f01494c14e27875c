#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace quenzar {

// A process as it can be named again later: a pid alone may have been reused by then.
struct ProcessId {
    int pid = 0;
    std::uint64_t start = 0;  // clock ticks after boot, as /proc/<pid>/stat gives it
    bool operator==(const ProcessId&) const = default;
};

// The fields of /proc/<pid>/stat the table uses.
struct ProcessStat {
    int pid = 0;
    std::string command;  // the kernel's name (comm): at most 15 bytes, any bytes but NUL
    char state = '?';
    int parent = 0;
    std::uint64_t cpu_ticks = 0;  // user and system time
    std::uint64_t start = 0;
};

// The fields of /proc/<pid>/status the table uses.
struct ProcessStatus {
    int thread_group = 0;
    std::optional<uid_t> user;         // the real user id
    std::uint64_t private_memory = 0;  // bytes of anonymous memory (RssAnon); 0 for kernel threads
};

// The command name sits between the first "(" and the last ")", since it may hold both.
std::optional<ProcessStat> parse_process_stat(std::string_view text);
std::optional<ProcessStatus> parse_process_status(std::string_view text);

// The program a command line runs: its first word as a path, unless the process has written a
// title over its arguments ("sshd: me@pts/0"), then none. `command` is the kernel's name for it.
std::string executable_of(std::string_view command_line, std::string_view command);

// One process of a reading.
struct ProcessSample {
    ProcessId id;
    int parent = 0;
    std::string command;
    std::string executable;  // a path or a bare name; empty when unknown
    uid_t user = 0;
    double cpu_percent = 0;  // share of every CPU since the previous reading
    std::uint64_t memory = 0;
};

// The processes of one application taken together.
struct ProcessGroup {
    std::string name;                // the executable's file name, else the command name
    std::string executable;          // of the group's oldest process; the page matches desktop entries on it
    std::vector<ProcessId> members;  // oldest first
    double cpu_percent = 0;
    std::uint64_t memory = 0;
    bool own = false;  // every member belongs to the user
};

// Groups processes the way a person names programs: the same executable is one application (a
// browser's many processes), and a process started by one of them from the same private
// directory (a helper next to the main program, not in a shared bin directory) joins its group.
std::vector<ProcessGroup> group_processes(const std::vector<ProcessSample>& processes, uid_t user);

enum class ProcessOrder { cpu, memory };

// The first `count` groups by CPU or by memory, the other figure and then the name deciding ties.
std::vector<ProcessGroup> top_groups(std::vector<ProcessGroup> groups, ProcessOrder order, std::size_t count);

// The processes under `root`/proc ("/" for the running system). Not thread-safe: one owner
// reads it, on request only, so nothing is read while nobody looks.
class ProcessTable {
public:
    ProcessTable(const std::filesystem::path& root, uid_t user);

    // Reads every process; CPU shares cover the time since the previous reading (none on the
    // first). Processes that end during the reading are left out.
    Status refresh();

    const std::vector<ProcessSample>& processes() const { return processes_; }
    uid_t user() const { return user_; }

    // Whether `id` still runs (a zombie does not), read afresh.
    bool running(const ProcessId& id) const;

    // Sends `signal` to each target that still runs and belongs to the user, read afresh just
    // before; fails with the reason when none could be signalled.
    Result<std::size_t> send_signal(const std::vector<ProcessId>& targets, int signal) const;

private:
    struct Known {
        std::uint64_t start = 0;
        std::uint64_t cpu_ticks = 0;
        std::string executable;
    };

    std::string proc_path(int pid, const char* file) const;
    std::optional<std::uint64_t> total_ticks() const;

    std::string proc_;  // root + "/proc"
    uid_t user_;
    std::map<int, Known> known_;
    std::optional<std::uint64_t> previous_total_;
    std::vector<ProcessSample> processes_;
};

// The table the page's requests share, each on a thread of its own. Nothing is read between
// requests: the dialog that shows the processes asks every 2 s while it is open.
class ProcessWatch {
public:
    ProcessWatch(const std::filesystem::path& root, uid_t user);

    struct Listing {
        std::vector<ProcessGroup> groups;
        std::size_t processes = 0;
    };
    // The busiest `count` applications. A table not read for a while is read twice, `settle`
    // apart, so the first answer has CPU shares too.
    Result<Listing> top(ProcessOrder order, std::size_t count,
                        std::chrono::milliseconds settle = std::chrono::milliseconds(500));
    Result<std::size_t> send_signal(const std::vector<ProcessId>& targets, int signal);
    std::vector<ProcessId> running(const std::vector<ProcessId>& targets);

private:
    std::mutex mutex_;
    ProcessTable table_;
    std::optional<std::chrono::steady_clock::time_point> read_at_;
};

// { processes, groups: [{ name, executable, count, cpu, memory, own, members: [{ pid, start }] }] }
nlohmann::json listing_json(const ProcessWatch::Listing& listing);
nlohmann::json process_ids_json(const std::vector<ProcessId>& ids);
// The page's [{ pid, start }]; entries of any other shape are left out.
std::vector<ProcessId> process_ids_from_json(const nlohmann::json& list);

}  // namespace quenzar
