// Resource sampling benchmark.
//
//   monitor_bench [--samples N] [--baseline-iterations N] [--thread-seconds S]
//
// 1. CPU time of one complete snapshot of the running system (median of N), and of one over
//    a fixture tree of a 32-CPU laptop with 12 sensors (temperatures and a fan), cpufreq
//    policies and a battery (target at most 100 us).
// 2. The same set of figures collected by the npm package `systeminformation` in the same
//    run (currentLoad, mem, fsSize, networkStats, graphics, osInfo), CPU time of node and
//    of the programs it starts, and the ratio of the two.
// 3. The monitor thread's CPU share while it answers one request a second for S seconds.
// Exits with 1 when the baseline could not be measured.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "monitor/monitor_handle.hpp"
#include "monitor/process_table.hpp"
#include "monitor/system_monitor.hpp"

namespace {

using namespace quenzar;
using Clock = std::chrono::steady_clock;

// Counts the calling thread only. Work done by other threads or by child processes does not
// appear, so the functions below that measure those use other sources.
double thread_cpu_us() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// An even count averages the two middle values: 10, 20, 30 and 40 give 25. The vector must not be
// empty; main keeps the sample and iteration counts at 1 or more for this.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Takes an existing sample without interpolating, and the index is rounded down: with 500 values
// and 0.9 it is 449 (from 449.1), the 450th smallest. The fraction must lie between 0 and 1.
double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

// Measures the running system, with "/" as the root. A failure to open the statistics gives an
// empty result, which main turns into exit status 1.
std::optional<double> snapshot_median_us(int samples) {
    auto created = SystemMonitor::create("/");
    if (!created) {
        std::printf("sampler: cannot open the statistics: %s\n", created.error().c_str());
        return std::nullopt;
    }
    // Refers to the object held by created, which must therefore stay in scope for the whole
    // measurement.
    SystemMonitor& monitor = *created.value();
    // These five snapshots are not timed, which keeps the costs of the first calls out of the
    // median.
    for (int i = 0; i < 5; ++i) monitor.snapshot();
    std::vector<double> cpu;
    std::vector<double> wall;
    // The CPU sample is stored while the wall clock is still running. Reserving the space up front
    // keeps a reallocation out of the wall time. The wall vector needs no such care, because it
    // grows after its clock has been read.
    cpu.reserve(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        const double cpu_start = thread_cpu_us();
        const auto wall_start = Clock::now();
        const SystemStats stats = monitor.snapshot();
        cpu.push_back(thread_cpu_us() - cpu_start);
        wall.push_back(std::chrono::duration<double, std::micro>(Clock::now() - wall_start).count());
        // Prints the last snapshot only, after both of its times have been taken, so the JSON
        // conversion and the output are not measured.
        if (i == samples - 1) std::printf("sample: %s\n", to_json(stats).c_str());
    }
    const double result = median(cpu);
    std::printf("snapshot: median CPU time %.1f us (p90 %.1f us, median wall %.1f us) over %d samples\n", result,
                percentile(cpu, 0.9), median(wall), samples);
    return result;
}

// Creates the missing parent directories and replaces any existing file, which lets the generated
// values override those copied from the fixture. The stream closes at the end of the statement, so
// the contents are on file when the function returns.
void write_file(const std::filesystem::path& path, const std::string& contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// The workstation fixture with 32 logical CPUs and, with `extras`, 12 sensors, 32 cpufreq
// policies and a battery; without them, no sensor, policy or battery at all.
std::filesystem::path write_laptop_tree(bool extras) {
    // mkdtemp writes the unique suffix into the string itself, so it needs a writable buffer and
    // the name is read back from it. An empty path reports that no directory could be made. On
    // success the caller owns the tree and has to remove it.
    std::string pattern = (std::filesystem::temp_directory_path() / "quenzar-monitor-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    const std::filesystem::path root = pattern;
    std::filesystem::copy(QUENZAR_SOURCE_DIR "/tests/fixtures/monitor/workstation", root,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    // The total line agrees with the 32 lines that follow: 32 times 100000 is exactly 3200000 in
    // the first column. The other columns agree only roughly, such as 32 times 28000, or 896000,
    // against 900000.
    std::string stat = "cpu  3200000 2000 900000 41000000 30000 0 12000 0 0 0\n";
    for (int cpu = 0; cpu < 32; ++cpu) {
        stat += "cpu" + std::to_string(cpu) + " 100000 60 28000 1280000 900 0 370 0 0 0\n";
    }
    stat += "intr 123456789";
    // Makes the interrupt line long, with 1500 counters after the total, so that reading the file
    // includes the cost of a line of that length.
    for (int i = 0; i < 1500; ++i) stat += " " + std::to_string(i * 7);
    stat += "\nctxt 987654321\nbtime 1700000000\nprocesses 123456\nprocs_running 2\nprocs_blocked 0\n";
    write_file(root / "proc/stat", stat);
    const auto hwmon = root / "sys/class/hwmon";
    // Both variants drop the sensors and frequency policies that came with the copied fixture.
    // Left in place, they would change the counts that laptop_snapshot_us checks.
    std::filesystem::remove_all(hwmon);
    std::filesystem::remove_all(root / "sys/devices/system/cpu/cpufreq");
    if (!extras) return root;
    // Temperatures are written in thousandths of a degree Celsius, the unit of the kernel's hwmon
    // files: 55000 is 55 degrees, and the critical limit of 100000 is 100 degrees.
    const auto temp = [](const std::filesystem::path& dir, int n, int millidegrees, const std::string& label) {
        write_file(dir / ("temp" + std::to_string(n) + "_input"), std::to_string(millidegrees) + "\n");
        write_file(dir / ("temp" + std::to_string(n) + "_label"), label + "\n");
        write_file(dir / ("temp" + std::to_string(n) + "_crit"), "100000\n");
    };
    write_file(hwmon / "hwmon0/name", "coretemp\n");
    temp(hwmon / "hwmon0", 1, 55000, "Package id 0");
    // Number 1 is already the package sensor, so core 0 becomes temp2 at 50 degrees and core 7
    // becomes temp9 at 57. With the package, nvme and amdgpu readings this makes 11 temperatures;
    // the fan is the twelfth sensor.
    for (int core = 0; core < 8; ++core)
        temp(hwmon / "hwmon0", core + 2, 50000 + core * 1000, "Core " + std::to_string(core));
    write_file(hwmon / "hwmon1/name", "nvme\n");
    temp(hwmon / "hwmon1", 1, 38850, "Composite");
    write_file(hwmon / "hwmon2/name", "amdgpu\n");
    temp(hwmon / "hwmon2", 1, 45000, "edge");
    write_file(hwmon / "hwmon2/fan1_input", "1180\n");
    // One policy for each CPU, in kHz as cpufreq reports it: 3400000 is 3400 MHz.
    for (int policy = 0; policy < 32; ++policy) {
        write_file(root / ("sys/devices/system/cpu/cpufreq/policy" + std::to_string(policy) + "/scaling_cur_freq"),
                   "3400000\n");
    }
    const auto battery = root / "sys/class/power_supply/BAT0";
    // The figures agree with each other: 26000000 of 50000000 microwatt-hours is the 52 percent
    // given as capacity, and a draw of 12 W would empty the 26 Wh left in about 2.2 hours.
    for (const auto& [name, value] :
         std::initializer_list<std::pair<const char*, const char*>>{{"type", "Battery"},
                                                                    {"present", "1"},
                                                                    {"status", "Discharging"},
                                                                    {"capacity", "52"},
                                                                    {"energy_now", "26000000"},
                                                                    {"energy_full", "50000000"},
                                                                    {"power_now", "12000000"}}) {
        write_file(battery / name, std::string(value) + "\n");
    }
    // The mains adapter is present but offline, which matches the battery's Discharging status.
    write_file(root / "sys/class/power_supply/AC/type", "Mains\n");
    write_file(root / "sys/class/power_supply/AC/online", "0\n");
    return root;
}

// The median CPU time of one snapshot of the fixture laptop, or empty when it cannot be taken
// or lacks a part.
std::optional<double> laptop_snapshot_us(int samples, bool extras) {
    // The sampler reads ordinary files here, so the time leaves out the kernel's work of
    // generating /proc and /sys text, which the snapshot of the running system includes.
    const auto root = write_laptop_tree(extras);
    if (root.empty()) return std::nullopt;
    auto created = SystemMonitor::create(root);
    if (!created) {
        std::printf("fixture sampler: %s\n", created.error().c_str());
        std::filesystem::remove_all(root);
        return std::nullopt;
    }
    SystemMonitor& monitor = *created.value();
    for (int i = 0; i < 5; ++i) monitor.snapshot();
    std::vector<double> cpu;
    cpu.reserve(static_cast<std::size_t>(samples));
    // Declared outside the loop because the last snapshot is checked for completeness after the
    // timing.
    SystemStats stats;
    for (int i = 0; i < samples; ++i) {
        const double start = thread_cpu_us();
        stats = monitor.snapshot();
        cpu.push_back(thread_cpu_us() - start);
    }
    // The tree is removed before the check, so an incomplete sample leaves no directory behind
    // either.
    std::filesystem::remove_all(root);
    // A sampler that skipped a part would look faster than it is, so its time is thrown away. The
    // full tree must give 32 cores, 11 temperatures, 1 fan, a battery and a frequency; the bare
    // tree must give the 32 cores and none of the rest.
    const bool complete = stats.core_usage.size() == 32 && stats.temperatures.size() == (extras ? 11u : 0u) &&
                          stats.fans.size() == (extras ? 1u : 0u) && stats.battery.has_value() == extras &&
                          stats.cpu_frequency_mhz.has_value() == extras;
    if (!complete) {
        std::printf("fixture snapshot: the sample lacks a part: %s\n", to_json(stats).c_str());
        return std::nullopt;
    }
    return median(cpu);
}

// Set by laptop_snapshots only when both trees were measured, and passed by main to against_tools.
// It stays empty after a failure, so the two calls must keep their order.
std::optional<double> laptop_full_us;

// Runs the same sampler over the tree without and with the extras, so the difference is the cost
// of the extras: medians of 80 us and 50 us would attribute 30 us to them.
bool laptop_snapshots(int samples) {
    const auto bare = laptop_snapshot_us(samples, false);
    const auto full = laptop_snapshot_us(samples, true);
    if (!bare || !full) return false;
    laptop_full_us = full;
    std::printf(
        "fixture snapshot (32 CPUs, 12 sensors, 32 cpufreq policies, a battery): median CPU time %.1f us (target at "
        "most 100 us); %.1f us of it for the sensors, the battery and the frequency (the same tree without them: "
        "%.1f us)\n",
        *full, *full - *bare, *bare);
    return true;
}

// The median CPU time (user and system, from the children's resource usage) of `argv` run to its
// end with its output thrown away; empty when it cannot run.
std::optional<double> command_us(const std::vector<std::string>& argv, int runs) {
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        // The children's usage accumulates over the life of this process and includes a child only
        // once it has been waited for. Hence a reading before the fork, another after waitpid, and
        // their difference for this run alone.
        rusage before{};
        ::getrusage(RUSAGE_CHILDREN, &before);
        const pid_t child = ::fork();
        if (child < 0) return std::nullopt;
        if (child == 0) {
            // From here to the exec the code runs in the child. Both output streams go to
            // /dev/null, so the cost of a terminal does not count and the report stays readable.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            std::vector<char*> args;
            // The pointers refer to strings owned by argv, which the child has its own copy of
            // until the exec. execvp needs the list to end with a null pointer, added after the
            // loop.
            for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // 127 is the status the child leaves with when execvp fails, so it means the program could
        // not be started. Other non-zero statuses are accepted, and the CPU time of such a run
        // still counts.
        if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return std::nullopt;
        rusage after{};
        ::getrusage(RUSAGE_CHILDREN, &after);
        const auto us = [](const timeval& t) {
            return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec);
        };
        // If user time goes from 3000 to 5000 us and system time from 1000 to 1500 us, the sample
        // is 2500 us.
        cpu.push_back(us(after.ru_utime) + us(after.ru_stime) - us(before.ru_utime) - us(before.ru_stime));
    }
    return median(cpu);
}

// One fixture sample against the two programs that read the same kinds of things: the sensors
// (`sensors -j`) and the per-process table (`ps`), each on this machine.
void against_tools(int runs, std::optional<double> laptop_us) {
    const auto sensors = command_us({"sensors", "-j"}, runs);
    const auto ps = command_us({"ps", "-eo", "pid,comm,pcpu,rss"}, runs);
    // Without all three figures there is no ratio to print. This does not fail the benchmark:
    // nothing is returned, and main's exit status does not depend on it.
    if (!sensors || !ps || !laptop_us) {
        std::printf("tools: sensors -j %s, ps %s (install lm-sensors and procps)\n", sensors ? "ran" : "missing",
                    ps ? "ran" : "missing");
        return;
    }
    // The divisor is the sum of both tools: a fixture snapshot of 80 us against 2000 us and 6000
    // us gives 0.01.
    std::printf(
        "tools: sensors -j %.0f us, ps -eo pid,comm,pcpu,rss %.0f us CPU (median of %d); fixture snapshot / their sum: "
        "%.4f (target at most 0.05)\n",
        *sensors, *ps, runs, *laptop_us / (*sensors + *ps));
}

// A /proc of `count` processes in groups the way a desktop has them: browsers with many
// processes, shells, services of other users.
std::filesystem::path write_process_tree(int count) {
    char pattern[] = "/tmp/quenzar-processes-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return {};
    const std::filesystem::path root = pattern;
    write_file(root / "proc/stat", "cpu  1000 0 0 0 0 0 0 0 0 0\n");
    static const char* const kPrograms[] = {"/usr/lib/firefox-esr/firefox-esr",
                                            "/opt/google/chrome/chrome",
                                            "/usr/bin/bash",
                                            "/usr/lib/systemd/systemd",
                                            "/usr/bin/python3",
                                            "/usr/share/code/code",
                                            "/usr/bin/gnome-shell",
                                            "/usr/libexec/tracker"};
    // The process numbers start at 5000000, above the highest one Linux can assign (4194304), so
    // an entry of the tree cannot share its number with a running process.
    for (int i = 0; i < count; ++i) {
        const int pid = 5000000 + i;
        const std::string program = kPrograms[i % 8];
        // Keeps the part after the last slash, cut to 15 characters, the most that the kernel
        // stores as a process name.
        const std::string name = program.substr(program.rfind('/') + 1).substr(0, 15);
        const std::string dir = "proc/" + std::to_string(pid) + "/";
        // The first eight processes have parent 1 and the others descend from one of them. Since
        // programs repeat every eight entries, parent and child run the same program: entry 13
        // uses program 5 and has parent 5000005, which is entry 5. User time is three times the
        // entry's index in ticks, and system time is the index itself.
        write_file(root / (dir + "stat"), std::to_string(pid) + " (" + name + ") S " +
                                              std::to_string(i < 8 ? 1 : 5000000 + i % 8) + " 1 1 0 -1 0 0 0 0 0 " +
                                              std::to_string(i * 3) + " " + std::to_string(i) + " 0 0 20 0 1 0 " +
                                              std::to_string(100 + i) + " 1000 10\n");
        // The user number is 1000 throughout, the same number process_listing passes to
        // ProcessWatch. Anonymous memory grows by 1 kB per entry, so no two processes have the
        // same amount.
        write_file(root / (dir + "status"),
                   "Name:\t" + name + "\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t" + std::to_string(pid) +
                       "\nNgid:\t0\nPid:\t" + std::to_string(pid) +
                       "\nPPid:\t1\nTracerPid:\t0\nUid:\t1000\t1000\t1000\t1000\nGid:\t1000\t1000\t1000\t1000\n"
                       "FDSize:\t64\nVmPeak:\t  100000 kB\nVmSize:\t  100000 kB\nVmRSS:\t   20000 kB\n"
                       "RssAnon:\t   " +
                       std::to_string(1000 + i) + " kB\nRssFile:\t   9000 kB\nThreads:\t4\n");
        // The kernel ends each argument with a zero byte. The byte is added as a one-character
        // string, because a "\0" literal would be taken as empty and add nothing.
        write_file(root / (dir + "cmdline"), program + std::string(1, '\0') + "--type=renderer" + std::string(1, '\0'));
    }
    return root;
}

// "Processi" open: one listing every 2 s over 400 processes; the CPU time of one listing and its
// share of one core at that pace.
bool process_listing(int samples) {
    const auto root = write_process_tree(400);
    if (root.empty()) return false;
    ProcessWatch watch(root, 1000);
    std::vector<double> cpu;
    std::size_t groups = 0;
    // Three extra rounds run first and are not kept: with 200 samples there are 203 listings, and
    // rounds 3 to 202 enter the median. All of them use the same ProcessWatch over files that do
    // not change.
    for (int i = 0; i < samples + 3; ++i) {
        const double start = thread_cpu_us();
        auto listing = watch.top(ProcessOrder::cpu, 10, std::chrono::milliseconds(0));
        const double spent = thread_cpu_us() - start;
        // The time is already taken here, so looking at the result costs the sample nothing. A
        // failed listing removes the tree before giving up.
        if (!listing) {
            std::printf("process listing: %s\n", listing.error().c_str());
            std::filesystem::remove_all(root);
            return false;
        }
        groups = listing.value().groups.size();
        if (i >= 3) cpu.push_back(spent);
    }
    std::filesystem::remove_all(root);
    const double us = median(cpu);
    // One listing falls in every 2 s, or 2000000 us, so a median of 2000 us is a share of 0.1
    // percent. The number of groups comes from the last listing.
    std::printf(
        "process listing (400 processes, %zu groups shown): median CPU time %.0f us per listing, %.3f %% of one core "
        "at one "
        "listing every 2 s (target at most 1 %%)\n",
        groups, us, us / 2e6 * 100);
    return true;
}

// Runs the collection in node and reads its figures from standard output. The script receives the
// number of iterations and the system's clock ticks per second, the unit of CPU times in /proc.
// The result is empty when node cannot run or its output cannot be read.
std::optional<double> systeminformation_us(int iterations) {
    const std::string command = "node " QUENZAR_MONITOR_BENCH_DIR "/systeminformation.mjs " +
                                std::to_string(iterations) + " " + std::to_string(sysconf(_SC_CLK_TCK));
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        std::printf("systeminformation: cannot start node\n");
        return std::nullopt;
    }
    std::string output;
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
    const int status = pclose(pipe);
    // Parsing starts at the last opening brace, so text printed before the result is ignored. The
    // result must therefore be a flat object: a nested one would move the start to the inner
    // brace.
    const auto line_start = output.rfind('{');
    if (status != 0 || line_start == std::string::npos) {
        std::printf("systeminformation: node failed (status %d): %s\n", status, output.c_str());
        return std::nullopt;
    }
    // With exceptions turned off, malformed text comes back as a discarded value, which is tested
    // next.
    const auto figures = nlohmann::json::parse(output.substr(line_start), nullptr, false);
    if (figures.is_discarded()) {
        std::printf("systeminformation: unreadable output: %s\n", output.c_str());
        return std::nullopt;
    }
    // A figure absent from the output counts as 0. If both are absent the sum is 0, and main
    // prints no ratio because it would have to divide by it.
    const double own = figures.value("ownMedianUs", 0.0);
    const double children = figures.value("childrenMeanUs", 0.0);
    std::printf(
        "systeminformation %s: %.1f us CPU per collection (node median %.1f us + child processes mean %.1f us; "
        "median wall %.1f ms) over %d collections\n",
        figures.value("version", std::string("?")).c_str(), own + children, own, children,
        figures.value("wallMedianUs", 0.0) / 1000.0, figures.value("iterations", 0));
    return own + children;
}

// Nanoseconds the thread named `name` of this process has run, from the scheduler.
std::optional<double> thread_cpu_ns(const std::string& name) {
    // Each entry is one thread of this process, and the first with the wanted name and readable
    // statistics wins. Linux keeps at most 15 characters of a thread name; "system-monitor" has
    // 14, so it compares whole.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm != name) continue;
        double on_cpu = 0;
        // The first number in schedstat is the time spent on a processor, in nanoseconds; the
        // others are not read.
        if (std::ifstream(task.path() / "schedstat") >> on_cpu) return on_cpu;
    }
    return std::nullopt;
}

// Measures the monitor thread from outside through its scheduler statistics, so the CPU time of
// this requesting thread is not included. The handle stays in scope until the second reading,
// which needs the thread to be still there.
bool thread_share(int seconds) {
    auto handle = create_monitor_handle("/");
    if (!handle) {
        std::printf("monitor thread: impossibile inizializzare il monitor di sistema: %s\n", handle.error().c_str());
        return false;
    }
    const auto before = thread_cpu_ns("system-monitor");
    if (!before) {
        std::printf("monitor thread: its scheduler statistics cannot be read\n");
        return false;
    }
    const auto start = Clock::now();
    int answered = 0;
    for (int i = 1; i <= seconds; ++i) {
        // Sleeps until fixed points counted from the start rather than for one second at a time,
        // so the time taken by a request does not add up to a drift: request 60 is due 60 s after
        // the start.
        std::this_thread::sleep_until(start + std::chrono::seconds(i));
        if (get_system_stats(handle.value())) ++answered;
    }
    const double wall_ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    const auto after = thread_cpu_ns("system-monitor");
    if (!after) return false;
    const double used = *after - *before;
    // For example, 6000000 ns used over 60 s is 0.01 percent of a core, and with 60 answers it is
    // 100 us per sample. The floor of 1 avoids a division by zero when no request was answered.
    std::printf(
        "monitor thread: %.4f %% of one core over %d one-second samples (%d answered, %.1f us CPU per "
        "sample)\n",
        100.0 * used / wall_ns, seconds, answered, used / 1000.0 / std::max(answered, 1));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int samples = 500;
    int baseline_iterations = 20;
    int thread_seconds = 60;
    // Options are read in pairs, so a last option without its value is ignored. Text that is not a
    // number is read as 0, which becomes 1 for the two counts and skips the monitor thread part
    // for the seconds.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (option == "--samples") {
            samples = std::max(value, 1);
        } else if (option == "--baseline-iterations") {
            baseline_iterations = std::max(value, 1);
        } else if (option == "--thread-seconds") {
            thread_seconds = std::max(value, 0);
        } else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }

    // Every measurement runs even if an earlier one failed, so one missing program does not hide
    // the other figures. The failures are combined only in the exit status.
    const auto ours = snapshot_median_us(samples);
    const bool laptop_ok = laptop_snapshots(samples);
    against_tools(baseline_iterations, laptop_full_us);
    // At most 200 listings are timed, as each one goes through 400 processes: the default of 500
    // samples is cut to 200, while 50 stays 50.
    const bool processes_ok = process_listing(std::min(samples, 200));
    const auto theirs = systeminformation_us(baseline_iterations);
    if (ours && theirs && *theirs > 0) {
        std::printf("ratio: %.4f (snapshot CPU time / systeminformation CPU time; target at most 0.05)\n",
                    *ours / *theirs);
    }
    // Zero seconds skips the thread measurement, and the skipped part counts as passed.
    bool thread_ok = true;
    if (thread_seconds > 0) thread_ok = thread_share(thread_seconds);
    // A figure above its printed target does not change the status; only a measurement that could
    // not be taken gives 1.
    return ours && theirs && thread_ok && laptop_ok && processes_ok ? 0 : 1;
}
