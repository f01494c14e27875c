/*
 * Reads the processes under /proc, gathers them into one group per program with CPU and memory
 * totals, and sends signals to chosen processes. Text from the kernel is parsed into samples, the
 * samples are grouped, and the leading groups are turned into JSON. A CPU share is a difference
 * between two refreshes, so the table remembers each process's ticks from one to the next. A
 * process is identified by its pid together with its start time, because the kernel reuses pids.
 * The watch puts one mutex around the table, so refreshes, checks and signals asked through it
 * never overlap.
 */
#include "monitor/process_table.hpp"

#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <thread>
#include <utility>

#include "common/system_error.hpp"
#include "common/translation.hpp"
#include "monitor/kernel_files.hpp"

namespace quenzar {

namespace {

constexpr std::size_t kStatLimit = 2048;
constexpr std::size_t kStatusLimit = 8192;
// Only the first word matters; a command line of megabytes is not read whole.
constexpr std::size_t kCommandLineLimit = 4096;

// Nine digits at most keep the value within an int, so the loop needs no overflow check. Names
// such as "self" and signed numbers are refused, which lets refresh() use this to pick the process
// directories out of /proc.
std::optional<int> parse_pid(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string_view file_name(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "/opt/app/run" gives "/opt/app" and "/init" gives "/". A relative or empty path gives an empty
// view, which group_processes() takes as no known directory.
std::string_view directory_of(std::string_view path) {
    if (path.empty() || path.front() != '/') return {};
    const auto slash = path.rfind('/');
    return path.substr(0, slash == 0 ? 1 : slash);
}

// Directories many unrelated programs share: living there says nothing about kinship.
bool shared_directory(std::string_view directory) {
    static constexpr std::array<std::string_view, 9> kShared{
        "/",         "/bin", "/sbin", "/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin", "/usr/libexec",
        "/usr/games"};
    return std::find(kShared.begin(), kShared.end(), directory) != kShared.end();
}

// Falls back to the kernel's name when the command line yielded no executable. The view points
// into the sample and must not outlive it.
std::string_view group_key(const ProcessSample& process) {
    return process.executable.empty() ? std::string_view(process.command) : file_name(process.executable);
}

}  // namespace

// The name may itself hold spaces and parentheses, so it runs from the first '(' to the last ')':
// "42 (a) b) S 1" has the name "a) b". Splitting the whole line at spaces would shift every later
// field.
std::optional<ProcessStat> parse_process_stat(std::string_view text) {
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    ProcessStat stat;
    const auto pid = parse_pid(trim(text.substr(0, open)));
    if (!pid) return std::nullopt;
    stat.pid = *pid;
    stat.command = std::string(text.substr(open + 1, close - open - 1));
    // After the name: state (field 3), ppid (4), … utime (14), stime (15), … starttime (22).
    std::vector<std::string_view> fields;
    std::string_view rest = text.substr(close + 1);
    // The first entry is field 3, so entry n is field n + 3: 11 and 12 are utime and stime, 19 is
    // starttime. Nothing after that is needed, and a text with fewer fields is refused below.
    while (!rest.empty() && fields.size() < 20) {
        const auto start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const auto end = rest.find_first_of(" \n");
        fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    if (fields.size() < 20 || fields[0].size() != 1) return std::nullopt;
    stat.state = fields[0][0];
    const auto parent = parse_pid(fields[1]);
    const auto user_time = parse_unsigned(fields[11]);
    const auto system_time = parse_unsigned(fields[12]);
    const auto start = parse_unsigned(fields[19]);
    if (!parent || !user_time || !system_time || !start) return std::nullopt;
    stat.parent = *parent;
    stat.cpu_ticks = saturating_add(*user_time, *system_time);
    stat.start = *start;
    return stat;
}

// Only Tgid is required. A missing or malformed Uid leaves `user` unset, and the callers decide
// what that means: refresh() skips the process, send_signal() treats it as not the user's own.
std::optional<ProcessStatus> parse_process_status(std::string_view text) {
    ProcessStatus status;
    bool has_group = false;
    while (!text.empty()) {
        const std::string_view line = next_line(text);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, colon);
        std::string_view value = trim(line.substr(colon + 1));
        if (key == "Tgid") {
            const auto group = parse_pid(value);
            if (!group) return std::nullopt;
            status.thread_group = *group;
            has_group = true;
        } else if (key == "Uid") {
            // The line lists several ids; the first is the real user's.
            const auto end = value.find_first_of(" \t");
            const auto user = parse_unsigned(value.substr(0, end));
            if (user) status.user = static_cast<uid_t>(*user);
        } else if (key == "RssAnon") {
            if (value.ends_with("kB")) value = trim(value.substr(0, value.size() - 2));
            // The kernel's kB are units of 1024 bytes: "1234 kB" becomes 1,263,616.
            if (const auto kibibytes = parse_unsigned(value)) status.private_memory = *kibibytes * 1024;
        }
    }
    if (!has_group) return std::nullopt;
    return status;
}

// Takes the first word of the NUL-separated command line, or an empty string when that word is
// only a title. With the name "app", "/opt/app/app --type=renderer" gives "/opt/app/app"; "sshd:
// me@pts/0" gives nothing, so the group takes the kernel's name instead.
std::string executable_of(std::string_view command_line, std::string_view command) {
    const auto end = command_line.find('\0');
    const std::string_view first = command_line.substr(0, end);
    if (first.find(' ') == std::string_view::npos) return std::string(first);
    // A word holding spaces: a path with spaces, or the arguments rewritten as one title
    // ("/opt/app/app --type=renderer", "sshd: me@pts/0"). The kernel's name (cut at 15 bytes)
    // tells a path whose file name it is.
    const std::string_view name = file_name(first);
    if (name == command || (command.size() == 15 && name.starts_with(command))) return std::string(first);
    // Nothing but NUL bytes after the first word means there are no separate arguments, the mark
    // of a title written over them. With real arguments following, the spaces belong to the path
    // and the word is kept whole.
    const bool rewritten =
        end == std::string_view::npos || command_line.find_first_not_of('\0', end) == std::string_view::npos;
    if (!rewritten) return std::string(first);
    const std::string_view word = first.substr(0, first.find(' '));
    if (word.empty() || word.back() == ':') return {};
    return std::string(word);
}

// Finds a key for each process, then adds every process to the group of its key. A child
// "/opt/app/helper" of "/opt/app/app" joins "app", while the same child under a shell in /usr/bin
// forms its own group "helper". The result is ordered by name, as the map is.
std::vector<ProcessGroup> group_processes(const std::vector<ProcessSample>& processes, uid_t user) {
    std::map<int, std::size_t> by_pid;
    for (std::size_t i = 0; i < processes.size(); ++i) by_pid.emplace(processes[i].id.pid, i);

    // The group of each process: its own key, or its parent's group when it is the parent's
    // helper from the same private directory.
    std::vector<std::optional<std::string>> keys(processes.size());
    // Each answer is stored in `keys`, so a chain of parents is walked once. The returned
    // reference stays valid because `keys` is never resized. The depth limit ends the walk if the
    // parent links form a loop; the process reached there uses its own key.
    std::function<const std::string&(std::size_t, int)> key_of = [&](std::size_t i, int depth) -> const std::string& {
        if (keys[i]) return *keys[i];
        const ProcessSample& process = processes[i];
        const auto parent = by_pid.find(process.parent);
        const std::string_view directory = directory_of(process.executable);
        if (depth < 64 && parent != by_pid.end() && parent->second != i && !directory.empty() &&
            !shared_directory(directory) && directory_of(processes[parent->second].executable) == directory) {
            keys[i] = key_of(parent->second, depth + 1);
        } else {
            keys[i] = std::string(group_key(process));
        }
        return *keys[i];
    };

    std::map<std::string, ProcessGroup> groups;
    std::map<std::string, std::uint64_t> oldest;
    for (std::size_t i = 0; i < processes.size(); ++i) {
        const ProcessSample& process = processes[i];
        const std::string& key = key_of(i, 0);
        auto [entry, created] = groups.try_emplace(key);
        ProcessGroup& group = entry->second;
        // `own` starts true and is combined with each member's user, so a single member of another
        // user clears it for the group.
        if (created) {
            group.name = key;
            group.own = true;
        }
        group.members.push_back(process.id);
        group.cpu_percent += process.cpu_percent;
        group.memory = saturating_add(group.memory, process.memory);
        group.own = group.own && process.user == user;
        // The group's executable is that of its oldest process named as the group is.
        if (group_key(process) == key) {
            // Helpers that joined through their parent are passed over here, so the path belongs
            // to the program the group is named after. On equal start times the first one seen
            // stays.
            auto [seen, first] = oldest.try_emplace(key, process.id.start);
            if (first || process.id.start < seen->second) {
                seen->second = process.id.start;
                group.executable = process.executable;
            }
        }
    }
    std::vector<ProcessGroup> list;
    list.reserve(groups.size());
    for (auto& [key, group] : groups) {
        // Oldest first; the pid settles processes started in the same tick.
        std::sort(group.members.begin(), group.members.end(), [](const ProcessId& a, const ProcessId& b) {
            return a.start != b.start ? a.start < b.start : a.pid < b.pid;
        });
        list.push_back(std::move(group));
    }
    return list;
}

// The other measure and then the name break ties, so groups with equal figures keep a fixed order
// from one listing to the next. Only the part that is kept gets sorted, and a `count` beyond the
// number of groups keeps them all.
std::vector<ProcessGroup> top_groups(std::vector<ProcessGroup> groups, ProcessOrder order, std::size_t count) {
    const auto before = [order](const ProcessGroup& a, const ProcessGroup& b) {
        if (order == ProcessOrder::cpu) {
            if (a.cpu_percent != b.cpu_percent) return a.cpu_percent > b.cpu_percent;
            if (a.memory != b.memory) return a.memory > b.memory;
        } else {
            if (a.memory != b.memory) return a.memory > b.memory;
            if (a.cpu_percent != b.cpu_percent) return a.cpu_percent > b.cpu_percent;
        }
        return a.name < b.name;
    };
    const std::size_t kept = std::min(count, groups.size());
    std::partial_sort(groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(kept), groups.end(), before);
    groups.resize(kept);
    return groups;
}

ProcessTable::ProcessTable(const std::filesystem::path& root, uid_t user) : user_(user) {
    std::string base = root.string();
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // A root of "/" becomes empty so that the path is "/proc" and not "//proc"; "/tmp/x/" gives
    // "/tmp/x/proc".
    proc_ = (base == "/" ? std::string() : base) + "/proc";
}

std::string ProcessTable::proc_path(int pid, const char* file) const {
    std::string path = proc_;
    path += '/';
    path += std::to_string(pid);
    path += '/';
    path += file;
    return path;
}

// Adds up the columns of the line for all processors together. Idle time is among them, so the
// growth between two calls measures the time that passed on the whole machine: one busy thread on
// four processors comes to about 25%.
std::optional<std::uint64_t> ProcessTable::total_ticks() const {
    std::string text;
    if (read_file_start(proc_ + "/stat", 512, text) != 0) return std::nullopt;
    std::string_view line = text;
    line = next_line(line);
    // The space matters: "cpu0" and the other lines for single processors must not match.
    if (!line.starts_with("cpu ")) return std::nullopt;
    line.remove_prefix(4);
    std::uint64_t total = 0;
    while (!line.empty()) {
        const auto start = line.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        line.remove_prefix(start);
        const auto end = line.find(' ');
        if (const auto value = parse_unsigned(line.substr(0, end))) total = saturating_add(total, *value);
        line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    }
    return total;
}

// The new list and map are built aside and put in place at the end, so when /proc cannot be opened
// the previous state stays whole. Processes that have ended drop out because only those found now
// are carried over.
Status ProcessTable::refresh() {
    DIR* dir = ::opendir(proc_.c_str());
    if (dir == nullptr) return Status::fail(read_failure(proc_, errno));
    std::vector<int> pids;
    while (const dirent* entry = ::readdir(dir)) {
        // Some file systems do not report entry types, so an unknown type is let through and the
        // name decides.
        if (entry->d_type != DT_DIR && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
        if (const auto pid = parse_pid(entry->d_name)) pids.push_back(*pid);
    }
    ::closedir(dir);

    const auto total = total_ticks();
    // Without two totals in a row there is no period to measure; `elapsed` is then 0 and no share
    // is computed. An unreadable total is stored as well, so the refresh after it has no shares
    // either.
    const std::uint64_t elapsed = total && previous_total_ ? saturating_sub(*total, *previous_total_) : 0;
    previous_total_ = total;

    std::map<int, Known> known;
    std::vector<ProcessSample> processes;
    processes.reserve(pids.size());
    std::string text;
    for (const int pid : pids) {
        // A process that ends meanwhile fails one of these reads and is simply not listed.
        if (read_file_start(proc_path(pid, "stat"), kStatLimit, text) != 0) continue;
        const auto stat = parse_process_stat(text);
        // Zombies and dead processes still have an entry but no longer run anything.
        if (!stat || stat->pid != pid || stat->state == 'Z' || stat->state == 'X') continue;
        if (read_file_start(proc_path(pid, "status"), kStatusLimit, text) != 0) continue;
        const auto status = parse_process_status(text);
        // A thread reached by its own id belongs to its process's line.
        if (!status || status->thread_group != pid || !status->user) continue;

        ProcessSample sample;
        sample.id = {pid, stat->start};
        sample.parent = stat->parent;
        sample.command = stat->command;
        sample.user = *status->user;
        sample.memory = status->private_memory;
        const auto before = known_.find(pid);
        // The same pid with another start time is a new process; it must not inherit the old one's
        // ticks or executable.
        const bool same = before != known_.end() && before->second.start == stat->start;
        if (same) {
            sample.executable = before->second.executable;
            if (elapsed > 0) {
                // Both figures are ticks over the same period: 50 used of 400 elapsed is 12.5%.
                // The cap covers the two files being read at slightly different moments.
                const auto used = saturating_sub(stat->cpu_ticks, before->second.cpu_ticks);
                sample.cpu_percent = std::min(100.0, 100.0 * static_cast<double>(used) / static_cast<double>(elapsed));
            }
        } else {
            if (read_file_start(proc_path(pid, "cmdline"), kCommandLineLimit, text) != 0) continue;
            // Kernel threads have no command line and no memory of their own: not programs.
            if (text.empty()) continue;
            sample.executable = executable_of(text, stat->command);
        }
        known.emplace(pid, Known{stat->start, stat->cpu_ticks, sample.executable});
        processes.push_back(std::move(sample));
    }
    known_ = std::move(known);
    processes_ = std::move(processes);
    return ok_status();
}

// Reads the process's stat afresh and does not consult the last refresh, so the answer holds for
// the moment of the call.
bool ProcessTable::running(const ProcessId& id) const {
    std::string text;
    if (read_file_start(proc_path(id.pid, "stat"), kStatLimit, text) != 0) return false;
    const auto stat = parse_process_stat(text);
    return stat && stat->pid == id.pid && stat->start == id.start && stat->state != 'Z' && stat->state != 'X';
}

// Succeeds with the number of signals sent if at least one went out, even when other targets
// failed. Otherwise it fails with the last reason noted, or with the "already ended" text when
// every target was skipped as gone.
Result<std::size_t> ProcessTable::send_signal(const std::vector<ProcessId>& targets, int signal) const {
    std::size_t sent = 0;
    std::string reason = tr("Il processo è già terminato");
    for (const ProcessId& id : targets) {
        // kill() takes 0 and negative numbers as process groups or every process, so they must not
        // reach it. running() also compares the start time, which skips a pid that has passed to
        // another process.
        if (id.pid <= 0 || !running(id)) continue;
        std::string text;
        if (read_file_start(proc_path(id.pid, "status"), kStatusLimit, text) != 0) continue;
        const auto status = parse_process_status(text);
        if (!status || status->thread_group != id.pid) continue;
        if (status->user != user_) {
            reason = tr("Il processo appartiene a un altro utente");
            continue;
        }
        if (::kill(id.pid, signal) == 0) {
            // ESRCH below means the target ended after the check, which is no reason of its own to
            // report.
            ++sent;
        } else if (errno != ESRCH) {
            reason = system_error_text(errno);
        }
    }
    if (sent == 0) return Result<std::size_t>::fail(reason);
    return Result<std::size_t>::ok(sent);
}

ProcessWatch::ProcessWatch(const std::filesystem::path& root, uid_t user) : table_(root, user) {}

// A first call, or one more than 10 seconds after the last, refreshes twice with `settle` between,
// so the shares cover that interval. A sooner call refreshes once and measures since the previous
// one. With a `settle` of zero the baseline is skipped, and a first call has no shares.
Result<ProcessWatch::Listing> ProcessWatch::top(ProcessOrder order, std::size_t count,
                                                std::chrono::milliseconds settle) {
    const std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // CPU shares over more than a few periods would tell little of the moment.
    const bool stale = !read_at_ || now - *read_at_ > std::chrono::seconds(10);
    if (stale && settle.count() > 0) {
        if (auto status = table_.refresh(); !status) return Result<Listing>::fail(status.error());
        // The lock stays held during the wait, so no other call can refresh in between and shorten
        // the interval; other calls wait meanwhile.
        std::this_thread::sleep_for(settle);
    }
    if (auto status = table_.refresh(); !status) return Result<Listing>::fail(status.error());
    read_at_ = std::chrono::steady_clock::now();
    Listing listing;
    // Counts every process in the table, not just those in the groups that are kept.
    listing.processes = table_.processes().size();
    listing.groups = top_groups(group_processes(table_.processes(), table_.user()), order, count);
    return Result<Listing>::ok(std::move(listing));
}

Result<std::size_t> ProcessWatch::send_signal(const std::vector<ProcessId>& targets, int signal) {
    const std::lock_guard lock(mutex_);
    return table_.send_signal(targets, signal);
}

// Keeps the order of `targets` and drops those that have ended or whose pid now belongs to another
// process.
std::vector<ProcessId> ProcessWatch::running(const std::vector<ProcessId>& targets) {
    const std::lock_guard lock(mutex_);
    std::vector<ProcessId> alive;
    for (const auto& id : targets) {
        if (table_.running(id)) alive.push_back(id);
    }
    return alive;
}

// The start time travels with the pid, so ids handed back through process_ids_from_json() still
// name the same processes.
nlohmann::json process_ids_json(const std::vector<ProcessId>& ids) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& id : ids) list.push_back({{"pid", id.pid}, {"start", id.start}});
    return list;
}

// The CPU share is rounded to one decimal, 12.34 to 12.3; memory stays in bytes.
nlohmann::json listing_json(const ProcessWatch::Listing& listing) {
    nlohmann::json groups = nlohmann::json::array();
    for (const auto& group : listing.groups) {
        groups.push_back({{"name", group.name},
                          {"executable", group.executable},
                          {"count", group.members.size()},
                          {"cpu", std::round(group.cpu_percent * 10) / 10},
                          {"memory", group.memory},
                          {"own", group.own},
                          {"members", process_ids_json(group.members)}});
    }
    return {{"processes", listing.processes}, {"groups", std::move(groups)}};
}

// Bad entries are dropped one by one and the good ones kept; a value that is not an array gives an
// empty list.
std::vector<ProcessId> process_ids_from_json(const nlohmann::json& list) {
    std::vector<ProcessId> ids;
    if (!list.is_array()) return ids;
    for (const auto& item : list) {
        if (!item.is_object()) continue;
        const auto pid = item.find("pid");
        const auto start = item.find("start");
        if (pid == item.end() || start == item.end() || !pid->is_number_integer() || !start->is_number_unsigned()) {
            continue;
        }
        const auto value = pid->get<std::int64_t>();
        // Checked before the cast to int, which would otherwise turn a large number into some
        // other pid.
        if (value <= 0 || value > std::numeric_limits<int>::max()) continue;
        ids.push_back({static_cast<int>(value), start->get<std::uint64_t>()});
    }
    return ids;
}

}  // namespace quenzar
