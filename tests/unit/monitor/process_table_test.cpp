/*
 * Checks how processes are read from a proc tree, measured, grouped by application, ranked and
 * signalled. The parsing and grouping tests call the functions directly on text or ready-made
 * samples. The table tests write stat, status and cmdline files into a temporary root, refresh the
 * table and look processes up by pid; CPU use needs two refreshes with the files changed in
 * between. The signal test links a real child process into such a tree, because a signal needs a
 * live target.
 */
#include "monitor/process_table.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "monitor/monitor_test_support.hpp"

namespace quenzar {
namespace {

using testing_support::TempTree;

// Fixed ids keep the question of ownership independent of who runs the tests; the signal test uses
// the real user id instead.
constexpr uid_t kMe = 1000;
constexpr uid_t kOther = 0;

// Holds what one fake proc entry is written from. Tests name only the fields that matter to them,
// and designated initialisers must follow the order of declaration.
struct FakeProcess {
    int pid;
    std::string command;
    char state = 'S';
    int parent = 1;
    std::uint64_t ticks = 0;
    // Together with the pid this identifies a process: the same pid with another start counts as a
    // different one.
    std::uint64_t start = 100;
    uid_t user = kMe;
    std::uint64_t memory_kib = 1024;
    std::string command_line;  // NULs between arguments
    int thread_group = 0;      // 0: the pid itself
};

// All CPU time goes into utime and stime stays 0, so the total the parser adds up equals ticks.
std::string stat_line(const FakeProcess& p) {
    // Fields after the name: state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt
    // utime stime cutime cstime priority nice threads itrealvalue starttime vsize rss.
    return std::to_string(p.pid) + " (" + p.command + ") " + p.state + " " + std::to_string(p.parent) +
           " 1 1 0 -1 4194560 10 0 0 0 " + std::to_string(p.ticks) + " 0 0 0 20 0 1 0 " + std::to_string(p.start) +
           " 1000 10\n";
}

// Writing the same pid again replaces its three files, which is how a test lets a process run on
// or hands its number to a new one.
void write_process(const TempTree& tree, const FakeProcess& p) {
    const std::string dir = "proc/" + std::to_string(p.pid) + "/";
    tree.write(dir + "stat", stat_line(p));
    // The Uid row has four columns (real, effective, saved, file system), all given the same user
    // here.
    tree.write(dir + "status", "Name:\t" + p.command + "\nState:\t" + p.state + "\nTgid:\t" +
                                   std::to_string(p.thread_group ? p.thread_group : p.pid) + "\nPid:\t" +
                                   std::to_string(p.pid) + "\nUid:\t" + std::to_string(p.user) + "\t" +
                                   std::to_string(p.user) + "\t" + std::to_string(p.user) + "\t" +
                                   std::to_string(p.user) + "\nRssAnon:\t    " + std::to_string(p.memory_kib) +
                                   " kB\nThreads:\t1\n");
    tree.write(dir + "cmdline", p.command_line);
}

void write_total(const TempTree& tree, std::uint64_t ticks) {
    // The whole total sits in the first column, so the columns of the "cpu" row add up to ticks;
    // the cpu0 row is there to be left out of that sum.
    tree.write("proc/stat", "cpu  " + std::to_string(ticks) + " 0 0 0 0 0 0 0 0 0\ncpu0 1 0 0 0\n");
}

// Points into the table's own list, so look the process up again after a refresh. Null means the
// pid is not listed.
const ProcessSample* find(const ProcessTable& table, int pid) {
    const auto& list = table.processes();
    const auto it = std::find_if(list.begin(), list.end(), [pid](const ProcessSample& p) { return p.id.pid == pid; });
    return it == list.end() ? nullptr : &*it;
}

TEST(ProcessStat, ParsesNamesWithSpacesAndParentheses) {
    const struct {
        std::string line;
        std::string command;
    } cases[] = {
        {"42 (bash) S 1 42 42 0 -1 0 0 0 0 0 7 3 0 0 20 0 1 0 555 0 0\n", "bash"},
        {"42 (Web Content) R 1 42 42 0 -1 0 0 0 0 0 7 3 0 0 20 0 1 0 555 0 0\n", "Web Content"},
        {"42 (a) b (c)) S 1 42 42 0 -1 0 0 0 0 0 7 3 0 0 20 0 1 0 555 0 0\n", "a) b (c)"},
        {"42 ()) S 1 42 42 0 -1 0 0 0 0 0 7 3 0 0 20 0 1 0 555 0 0\n", ")"},
    };
    // The name runs from the first opening to the last closing parenthesis: "(a) b (c))" gives "a)
    // b (c)". Every line has utime 7 and stime 3, hence 10 ticks.
    for (const auto& c : cases) {
        const auto stat = parse_process_stat(c.line);
        ASSERT_TRUE(stat) << c.line;
        EXPECT_EQ(stat->pid, 42);
        EXPECT_EQ(stat->command, c.command);
        EXPECT_EQ(stat->parent, 1);
        EXPECT_EQ(stat->cpu_ticks, 10u);
        EXPECT_EQ(stat->start, 555u);
    }
}

TEST(ProcessStat, RejectsCutOrMalformedLines) {
    // In turn: nothing at all, a name without parentheses, a line cut before the times, a pid that
    // is no number, and a state of two letters.
    for (const std::string line :
         {"", "42 bash S 1", "42 (bash) S 1 42 42 0", "x (bash) S 1 42 42 0 -1 0 0 0 0 0 7 3 0 0 20 0 1 0 555",
          "42 (bash) SS 1 42 42 0 -1 0 0 0 0 0 7 3 0 0 20 0 1 0 555 0 0"}) {
        EXPECT_FALSE(parse_process_stat(line)) << line;
    }
}

TEST(ProcessCommandLine, FindsTheExecutable) {
    using namespace std::string_literals;
    // The kernel keeps 15 characters of a process name, so "a very long pro" has to match a longer
    // file name by its beginning. The sshd title holds no path, so its executable stays empty.
    const struct {
        std::string command_line;
        std::string command;
        std::string executable;
    } cases[] = {
        {"/usr/bin/firefox\0-new-window\0"s, "firefox", "/usr/bin/firefox"},
        {"bash\0"s, "bash", "bash"},
        // A title written over the arguments.
        {"/opt/google/chrome/chrome --type=renderer --lang=it"s, "chrome", "/opt/google/chrome/chrome"},
        {"sshd: me@pts/0\0\0\0\0"s, "sshd", ""},
        // Paths with spaces: followed by real arguments, or named as the kernel names the process.
        {"/opt/My App/app\0--flag\0"s, "app", "/opt/My App/app"},
        {"/home/me/my (odd) app\0"s, "my (odd) app", "/home/me/my (odd) app"},
        {"/opt/x/a very long program name\0"s, "a very long pro", "/opt/x/a very long program name"},
        {"/usr/bin/python3\0"s + std::string(8000, 'x') + "\0"s, "python3", "/usr/bin/python3"},
    };
    for (const auto& c : cases) {
        // Only the first 40 characters go into the failure message, as one case has an argument of
        // 8000.
        EXPECT_EQ(executable_of(c.command_line, c.command), c.executable) << c.command_line.substr(0, 40);
    }
}

ProcessSample sample(int pid, int parent, std::string executable, std::string command, double cpu = 0,
                     std::uint64_t memory = 0, uid_t user = kMe, std::uint64_t start = 0) {
    ProcessSample s;
    // Without a given start the pid doubles as one, so samples with different pids get different
    // identities.
    s.id = {pid, start ? start : static_cast<std::uint64_t>(pid)};
    s.parent = parent;
    s.executable = std::move(executable);
    s.command = std::move(command);
    s.cpu_percent = cpu;
    s.memory = memory;
    s.user = user;
    return s;
}

TEST(ProcessGroups, GroupsByApplication) {
    const std::vector<ProcessSample> processes = {
        sample(1, 0, "/sbin/init", "systemd", 0, 10, kOther),
        // A browser: the main process, content processes with their own titles, and a helper next to it.
        sample(100, 1, "/usr/lib/firefox-esr/firefox-esr", "firefox-esr", 5, 300),
        sample(101, 100, "/usr/lib/firefox-esr/firefox-esr", "Web Content", 10, 200),
        sample(102, 100, "/usr/lib/firefox-esr/firefox-esr", "Isolated Web Co", 2.5, 100),
        sample(103, 100, "/usr/lib/firefox-esr/crashhelper", "crashhelper", 0, 5),
        // Programs from a shared bin directory started by the browser stay their own.
        sample(104, 100, "/usr/bin/xdg-open", "xdg-open", 0, 1),
        // Two shells are one application; a script run by one of them is another.
        sample(200, 1, "/bin/bash", "bash", 1, 4),
        sample(201, 200, "bash", "bash", 0, 4),
        sample(202, 201, "/usr/bin/python3", "python3", 40, 50),
        // A title written over the arguments: the kernel's name is all there is.
        sample(300, 1, "", "sshd", 0, 2, kOther),
    };
    auto groups = group_processes(processes, kMe);
    // Sorted by name because the order in which groups come back is not what this test checks.
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.name < b.name; });

    const struct {
        std::string name;
        std::string executable;
        std::vector<int> pids;
        double cpu;
        std::uint64_t memory;
        bool own;
    } expected[] = {
        {"bash", "/bin/bash", {200, 201}, 1, 8, true},
        {"firefox-esr", "/usr/lib/firefox-esr/firefox-esr", {100, 101, 102, 103}, 17.5, 605, true},
        {"init", "/sbin/init", {1}, 0, 10, false},
        {"python3", "/usr/bin/python3", {202}, 40, 50, true},
        {"sshd", "", {300}, 0, 2, false},
        {"xdg-open", "/usr/bin/xdg-open", {104}, 0, 1, true},
    };
    // Ten processes make six groups. The shell listed as plain "bash" joins "/bin/bash", and
    // crashhelper joins the browser because it lies in the same directory, while xdg-open in
    // /usr/bin does not, although the browser started it.
    ASSERT_EQ(groups.size(), std::size(expected));
    for (std::size_t i = 0; i < groups.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(groups[i].name, expected[i].name);
        EXPECT_EQ(groups[i].executable, expected[i].executable);
        std::vector<int> pids;
        for (const auto& id : groups[i].members) pids.push_back(id.pid);
        // Members are expected in the order of the input, so they are not sorted first.
        EXPECT_EQ(pids, expected[i].pids);
        // For the browser 5 + 10 + 2.5 + 0 gives 17.5 percent; its memory is 300 + 200 + 100 + 5 =
        // 605.
        EXPECT_DOUBLE_EQ(groups[i].cpu_percent, expected[i].cpu);
        EXPECT_EQ(groups[i].memory, expected[i].memory);
        EXPECT_EQ(groups[i].own, expected[i].own);
    }
}

TEST(ProcessGroups, AGroupWithAnotherUsersProcessIsNotOwn) {
    const auto groups = group_processes(
        {sample(10, 1, "/usr/bin/top", "top"), sample(11, 1, "/usr/bin/top", "top", 0, 0, kOther)}, kMe);
    // The user plays no part in grouping: both processes run the same program and share one group,
    // and a single foreign member is enough to make it not own.
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_FALSE(groups[0].own);
}

TEST(ProcessGroups, TopTenByCpuOrMemory) {
    std::vector<ProcessGroup> groups;
    for (int i = 0; i < 15; ++i) {
        ProcessGroup group;
        group.name = "p" + std::to_string(i);
        group.cpu_percent = i;                                   // p14 busiest
        // The value repeats every five groups, from 100 down to 96, so three groups tie at each
        // level and the second ordering key has to decide.
        group.memory = static_cast<std::uint64_t>(100 - i % 5);  // p0, p5, p10 largest
        groups.push_back(group);
    }
    const auto by_cpu = top_groups(groups, ProcessOrder::cpu, 10);
    ASSERT_EQ(by_cpu.size(), 10u);
    EXPECT_EQ(by_cpu.front().name, "p14");
    // Ten of fifteen, counted down from p14, end at p5.
    EXPECT_EQ(by_cpu.back().name, "p5");
    const auto by_memory = top_groups(groups, ProcessOrder::memory, 10);
    ASSERT_EQ(by_memory.size(), 10u);
    // Equal memory: the busier first.
    EXPECT_EQ(by_memory[0].name, "p10");
    EXPECT_EQ(by_memory[1].name, "p5");
    EXPECT_EQ(by_memory[2].name, "p0");
    // A limit above the number of groups returns them all.
    EXPECT_EQ(top_groups(groups, ProcessOrder::cpu, 50).size(), 15u);
}

TEST(ProcessTable, ReadsProcessesSkippingThreadsZombiesAndKernelThreads) {
    TempTree tree;
    write_total(tree, 1000);
    using namespace std::string_literals;
    write_process(tree,
                  {.pid = 100, .command = "Web Content", .command_line = "/usr/lib/firefox/firefox\0-contentproc\0"s});
    write_process(tree, {.pid = 7, .command = "my (odd) app", .command_line = "/home/me/my (odd) app\0"s});
    // A thread's own entry (its task directory as well) is its process's business.
    write_process(
        tree,
        {.pid = 101, .command = "Web Content", .command_line = "/usr/lib/firefox/firefox\0"s, .thread_group = 100});
    write_process(tree,
                  {.pid = 100, .command = "Web Content", .command_line = "/usr/lib/firefox/firefox\0-contentproc\0"s});
    // The thread's files also exist below its process, as in a real proc tree; reading them must
    // not add pid 101.
    tree.write("proc/100/task/101/stat", "101 (Web Content) S 1 1 1 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 100 0 0\n");
    // Has the default memory of 1024 KiB, so the state Z is what rules it out.
    write_process(tree, {.pid = 66, .command = "defunct", .state = 'Z', .command_line = ""});
    // Kernel threads have neither a command line nor memory of their own, and both are empty here.
    write_process(tree, {.pid = 2, .command = "kthreadd", .memory_kib = 0, .command_line = ""});
    // Listed, then gone before its files were read.
    tree.write("proc/555/.keep", "");
    // Not processes.
    tree.write("proc/self/stat", "1 (x) S 0");
    tree.write("proc/net/dev", "");
    // A command line longer than anything read.
    write_process(tree,
                  {.pid = 9, .command = "java", .command_line = "/usr/bin/java\0"s + std::string(100000, 'a') + "\0"s});

    ProcessTable table(tree.root(), kMe);
    ASSERT_TRUE(table.refresh());
    std::vector<int> pids;
    for (const auto& p : table.processes()) pids.push_back(p.id.pid);
    // Directory order is not defined, so the pids are sorted before comparing.
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(pids, (std::vector<int>{7, 9, 100}));
    ASSERT_NE(find(table, 7), nullptr);
    EXPECT_EQ(find(table, 7)->command, "my (odd) app");
    EXPECT_EQ(find(table, 7)->executable, "/home/me/my (odd) app");
    EXPECT_EQ(find(table, 9)->executable, "/usr/bin/java");
    // The status file counts in KiB and the table in bytes: 1024 KiB become 1,048,576.
    EXPECT_EQ(find(table, 100)->memory, 1024u * 1024u);
    EXPECT_EQ(find(table, 100)->user, kMe);
}

TEST(ProcessTable, MeasuresCpuBetweenReadingsAndForgetsReusedPids) {
    TempTree tree;
    using namespace std::string_literals;
    write_total(tree, 1000);
    write_process(tree, {.pid = 10, .command = "busy", .ticks = 100, .start = 50, .command_line = "busy\0"s});
    write_process(tree, {.pid = 11, .command = "quits", .ticks = 100, .start = 60, .command_line = "quits\0"s});
    write_process(tree, {.pid = 12, .command = "old", .ticks = 500, .start = 70, .command_line = "old\0"s});
    ProcessTable table(tree.root(), kMe);
    ASSERT_TRUE(table.refresh());
    EXPECT_EQ(find(table, 10)->cpu_percent, 0.0);  // nothing to compare with yet

    // The total grows by 400 ticks between the readings, which is what each process's own growth
    // is measured against.
    write_total(tree, 1400);
    write_process(tree, {.pid = 10, .command = "busy", .ticks = 200, .start = 50, .command_line = "busy\0"s});
    // 11 exits between the two readings; 12's number goes to a new process.
    tree.remove("proc/11");
    write_process(tree, {.pid = 12, .command = "new", .ticks = 40, .start = 900, .command_line = "/usr/bin/new\0"s});
    ASSERT_TRUE(table.refresh());
    ASSERT_NE(find(table, 10), nullptr);
    // The process went from 100 to 200 ticks while the total went from 1000 to 1400: 100 of 400 is
    // 25 percent.
    EXPECT_DOUBLE_EQ(find(table, 10)->cpu_percent, 25.0);
    EXPECT_EQ(find(table, 11), nullptr);
    ASSERT_NE(find(table, 12), nullptr);
    // Pid 12 now has start 900 instead of 70, so its 40 ticks are not compared with the 500 of the
    // old process; it begins at 0 like any first reading.
    EXPECT_EQ(find(table, 12)->cpu_percent, 0.0);
    // The path must come from the new process too, not be carried over with the reused number.
    EXPECT_EQ(find(table, 12)->executable, "/usr/bin/new");
}

TEST(ProcessTable, FailsWithoutProc) {
    TempTree tree;
    // The tree is empty, so there is no proc directory to list.
    ProcessTable table(tree.root(), kMe);
    const auto status = table.refresh();
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().find("proc"), std::string::npos);
}

// A real child process seen through a fixture root: the entry links to the kernel's own.
class ChildProcess {
public:
    // The child sleeps in pause() until a signal ends it. If fork fails the pid stays -1, which
    // the test checks before using it.
    ChildProcess() {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    ~ChildProcess() {
        // Once the child has been waited for, its pid may belong to some other process, so it must
        // not be killed again.
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    int pid() const { return pid_; }
    int wait_for_signal() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        // Gives the number of the signal that ended the child, or 0 if it exited by itself.
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

private:
    int pid_ = -1;
    bool reaped_ = false;
};

TEST(ProcessTable, SignalsOnlyTheUsersOwnRunningProcesses) {
    ChildProcess child;
    ASSERT_GT(child.pid(), 0);
    TempTree tree;
    write_total(tree, 1000);
    std::filesystem::create_directories(tree.root() / "proc");
    // The link leads to the kernel's live entry, so start time, user and state are real and change
    // when the child ends.
    std::filesystem::create_directory_symlink("/proc/" + std::to_string(child.pid()),
                                              tree.root() / "proc" / std::to_string(child.pid()));
    using namespace std::string_literals;
    // Someone else's process, and a pid far beyond any the kernel hands out.
    write_process(tree,
                  {.pid = 4999999, .command = "rootd", .user = ::getuid() + 1, .command_line = "/usr/sbin/rootd\0"s});

    // The child belongs to whoever runs the test, so the table is given that user and not kMe.
    ProcessTable table(tree.root(), ::getuid());
    ASSERT_TRUE(table.refresh());
    const ProcessSample* me = find(table, child.pid());
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(me->user, ::getuid());
    EXPECT_TRUE(table.running(me->id));

    // 100 is the start that FakeProcess writes by default, so the identity matches and the refusal
    // is about the owner alone.
    const auto other = table.send_signal({{4999999, 100}}, SIGTERM);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), "Il processo appartiene a un altro utente");
    // The same pid with another start time is another process.
    const auto reused = table.send_signal({{child.pid(), me->id.start + 1}}, SIGTERM);
    ASSERT_FALSE(reused);
    EXPECT_EQ(reused.error(), "Il processo è già terminato");
    // The refused request must have left the child untouched, although it named its pid.
    EXPECT_TRUE(table.running(me->id));

    const auto sent = table.send_signal({me->id}, SIGTERM);
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(sent.value(), 1u);
    // Waiting also reaps the child. Until then it would remain as a zombie with its proc entry;
    // afterwards the link leads nowhere.
    EXPECT_EQ(child.wait_for_signal(), SIGTERM);
    EXPECT_FALSE(table.running(me->id));
}

}  // namespace
}  // namespace quenzar
