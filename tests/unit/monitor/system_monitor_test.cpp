/*
 * Feeds a system sampler a made-up machine and checks the figures, names and JSON it reports.
 * Files under a temporary root stand for /proc, /sys and /etc, while a shared FakeKernel supplies
 * interface addresses, file system space and the clock. Opening the monitor takes the first
 * reading of the CPU and traffic counters, so a test that wants a rate writes the starting values,
 * opens, rewrites the files, moves the clock if time matters, and only then takes a snapshot. Each
 * snapshot then becomes the baseline of the next one. The last test leaves the fakes aside and
 * samples the running machine.
 */
#include "monitor/system_monitor.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "monitor_test_support.hpp"

namespace quenzar {
namespace {

using namespace std::chrono_literals;
using testing_support::FakeKernel;
using testing_support::fixture;
using testing_support::open_monitor;
using testing_support::TempTree;

// Records a failure and returns null instead of asserting, because the fatal GoogleTest macros
// only work in functions that return void. Callers therefore have to check the pointer before
// using it. The kernel is passed as a shared pointer so that the test keeps its own handle and can
// change addresses, space or the clock after the monitor has opened.
std::unique_ptr<SystemMonitor> must_open(const std::filesystem::path& root, const std::shared_ptr<FakeKernel>& kernel) {
    auto created = open_monitor(root, kernel);
    if (!created) {
        ADD_FAILURE() << created.error();
        return nullptr;
    }
    return std::move(created).value();
}

// --- Complete samples -------------------------------------------------------------------

std::shared_ptr<FakeKernel> workstation_kernel(const std::filesystem::path& root) {
    // Addresses are listed in the order the monitor will see them. enp5s0 gets its IPv4 address
    // before its fe80 one, and since the first address that is not loopback is reported, swapping
    // those two lines would change the expected "ip".
    auto kernel = std::make_shared<FakeKernel>();
    kernel->add_address("lo", "127.0.0.1", 8);
    kernel->add_address("enp5s0", "192.0.2.10", 24);
    kernel->add_address("wlp4s0", "198.51.100.7", 24);
    kernel->add_address("lo", "::1", 128);
    kernel->add_address("enp5s0", "fe80::e9d:92ff:fe1a:2b3c", 64);
    kernel->set_hardware("enp5s0", {0x0c, 0x9d, 0x92, 0x1a, 0x2b, 0x3c});
    kernel->set_hardware("wlp4s0", {0x3c, 0xa9, 0xf4, 0x00, 0x11, 0x22});
    // Space is looked up by the full path under the temporary root, so each key needs the root in
    // front. The root mount keeps its trailing slash.
    const std::string base = root.string();
    kernel->spaces[base + "/"] = {500000000000u, 200000000000u};
    kernel->spaces[base + "/boot/efi"] = {536870912u, 500000000u};
    kernel->spaces[base + "/home"] = {2000000000000u, 1500000000000u};
    // /srv/data and /mnt/images repeat the figures of /home and / because they are the same file
    // systems mounted again. They do answer here, so counting one twice would show up as a larger
    // disk total instead of passing unnoticed.
    kernel->spaces[base + "/srv/data"] = {2000000000000u, 1500000000000u};
    kernel->spaces[base + "/mnt/images"] = {500000000000u, 200000000000u};
    kernel->spaces[base + "/media/user/USB Stick"] = {64000000000u, 60000000000u};
    return kernel;
}

// Pins the whole document, key order included, so adding, renaming or moving a field in to_json
// means editing this string as well. The files are rewritten only after opening, which makes the
// rates differences between two readings.
TEST(SystemMonitorSample, WorkstationGivesTheExactJson) {
    TempTree tree("workstation");
    auto kernel = workstation_kernel(tree.root());
    auto monitor = must_open(tree.root(), kernel);
    ASSERT_TRUE(monitor);

    // One second later: 250 busy and 750 idle jiffies, and some traffic on both links.
    // The first CPU a quarter busy, the second half.
    tree.write("proc/stat",
               "cpu  10200 200 3040 80700 1050 0 310 0 0 0\n"
               "cpu0 5100 100 1520 40350 525 0 155 0 0 0\n"
               "cpu1 5200 100 1520 40200 525 0 155 0 0 0\n");
    tree.interface("enp5s0", 1003000, 201000);
    tree.interface("wlp4s0", 50100, 40050);
    // With exactly one second between the readings, the per-second rates equal the plain counter
    // differences, 3000 bytes received and 1000 sent on enp5s0.
    kernel->now += 1s;

    // Disk use is the sum over four file systems: 300000000000 for /, 36870912 for /boot/efi,
    // 500000000000 for /home and 4000000000 for the USB stick, which gives 804036870912. One piece
    // of the literal uses the delimiter j because the text "12)" followed by a quote would end an
    // ordinary raw string early.
    EXPECT_EQ(
        to_json(monitor->snapshot()),
        R"({"cpuUsage":25,"cpuName":"AMD Ryzen 7 5800X 8-Core Processor","memoryUsed":12582912000,)"
        R"("memoryTotal":33554432000,"swapUsed":268435456,"swapTotal":8589930496,"diskUsed":804036870912,)"
        R"("diskTotal":2564536870912,"gpu":{"name":"AMD Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]",)"
        R"("usage":37,"usedMemory":1073741824,"totalMemory":17163091968},"network":{"interface":"enp5s0",)"
        R"("ip":"192.0.2.10/24","mac":"0c:9d:92:1a:2b:3c","receivedPerSecond":3000,"transmittedPerSecond":1000,)"
        R"j("totalReceived":1003000,"totalTransmitted":201000,"kind":"ethernet","ssid":null,"signal":null},"operatingSystem":"Linux (Debian GNU/Linux 12)",)j"
        R"("cpuCores":[25,50],"cpuFrequency":3900,"temperatures":[{"chip":"k10temp","label":"Tctl","celsius":48.5,)"
        R"("critical":null,"cpu":true},{"chip":"nvme","label":"Composite","celsius":36.85,"critical":84.85,)"
        R"("cpu":false}],"fans":[{"chip":"nct6799","label":"fan1","rpm":1032}],"battery":null})");
}

// The opposite extreme to the workstation: parts that are missing appear as null, an empty list or
// zero, yet their keys stay in the document. The fixture is read in place without a temporary
// copy, since nothing is written to it.
TEST(SystemMonitorSample, BareMachineGivesTheExactJson) {
    // Only loopback, no swap, no disks, an empty GPU list, no CPU model, no release files,
    // and no CPU time elapsed since the sampler opened.
    auto kernel = std::make_shared<FakeKernel>();
    kernel->add_address("lo", "127.0.0.1", 8);
    kernel->add_address("lo", "::1", 128);
    auto monitor = must_open(fixture("bare"), kernel);
    ASSERT_TRUE(monitor);
    EXPECT_EQ(to_json(monitor->snapshot()),
              R"({"cpuUsage":0,"cpuName":"CPU","memoryUsed":1048576000,"memoryTotal":2097152000,)"
              R"("swapUsed":0,"swapTotal":0,"diskUsed":0,"diskTotal":0,"gpu":null,"network":null,)"
              R"("operatingSystem":"Linux","cpuCores":[0],"cpuFrequency":null,"temperatures":[],"fans":[],)"
              R"("battery":null})");
    // Covers opening as well as the snapshot, since the list is not cleared in between: with no
    // disks mounted, no path is asked for its space at all.
    EXPECT_TRUE(kernel->space_requests.empty());
}

// --- Storage ----------------------------------------------------------------------------

TEST(SystemMonitorStorage, CountsEachBlockFileSystemOnce) {
    TempTree tree("workstation");
    auto kernel = workstation_kernel(tree.root());
    auto monitor = must_open(tree.root(), kernel);
    ASSERT_TRUE(monitor);
    // Forgets whatever was asked while opening, so the list compared below belongs to a single
    // snapshot.
    kernel->space_requests.clear();
    monitor->snapshot();
    // The bind mount of / and the second btrfs subvolume are the same file systems; the
    // snap image, the NFS share, the overlay, the sshfs mount and the memory file systems
    // are not storage and are never asked.
    const std::string base = tree.root().string();
    EXPECT_EQ(kernel->space_requests, (std::vector<std::string>{base + "/", base + "/boot/efi", base + "/home",
                                                                base + "/media/user/USB Stick"}));
}

// Used space is total minus available, summed per disk. Two disks of {1000, 400} and {500, 100}
// give 600 + 400 = 1000 used of 1500. When available exceeds total, that disk counts as 0 used
// instead of wrapping around to a huge unsigned number, but its total still counts.
TEST(SystemMonitorStorage, SumsAndClampsUsedSpace) {
    struct Case {
        const char* name;
        std::vector<FileSystemSpace> spaces;  // for the mounts below, in order; missing ones fail
        std::uint64_t used;
        std::uint64_t total;
    };
    const Case cases[] = {
        {"two disks", {{1000, 400}, {500, 100}}, 1000, 1500},
        {"available above total", {{1000, 900}, {500, 700}}, 0, 1500},
        {"a disk that does not answer is left out", {{1000, 250}}, 750, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree("bare");
        // The third field is the device number. 8:1 and 8:17 differ, so these are two file systems
        // and both are added.
        tree.write("proc/self/mountinfo",
                   "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                   "2 1 8:17 / /data rw - xfs /dev/sdb1 rw\n");
        auto kernel = std::make_shared<FakeKernel>();
        const std::string mounts[] = {tree.root().string() + "/", tree.root().string() + "/data"};
        // Fills only as many mounts as the case has spaces. In the third case /data gets no entry,
        // its query fails, and neither its used nor its total figure enters the sums.
        for (std::size_t i = 0; i < c.spaces.size(); ++i) kernel->spaces[mounts[i]] = c.spaces[i];
        auto monitor = must_open(tree.root(), kernel);
        ASSERT_TRUE(monitor);
        const auto stats = monitor->snapshot();
        EXPECT_EQ(stats.disk_used, c.used);
        EXPECT_EQ(stats.disk_total, c.total);
    }
}

// The mount table is read again for every snapshot, so disks can appear and disappear while the
// monitor runs.
TEST(SystemMonitorStorage, FollowsMountsBetweenSamples) {
    TempTree tree("bare");
    auto kernel = std::make_shared<FakeKernel>();
    kernel->spaces[tree.root().string() + "/"] = {1000, 400};
    kernel->spaces[tree.root().string() + "/zpool/a"] = {3000, 1000};
    kernel->spaces[tree.root().string() + "/zpool/b"] = {3000, 1000};
    auto monitor = must_open(tree.root(), kernel);
    ASSERT_TRUE(monitor);
    // The kernel already knows the space of three mounts, but the table of the bare fixture lists
    // no disk, so nothing is summed yet.
    EXPECT_EQ(monitor->snapshot().disk_total, 0u);

    // A new disk and two datasets of one ZFS pool (which share its space).
    tree.write("proc/self/mountinfo",
               "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
               "2 1 0:50 / /zpool/a rw - zfs tank/a rw\n"
               "3 1 0:51 / /zpool/b rw - zfs tank/b rw\n");
    auto stats = monitor->snapshot();
    // 1000 for the ext4 disk plus 3000 for the pool counted once gives 4000. Used is 600 + 2000 =
    // 2600.
    EXPECT_EQ(stats.disk_total, 4000u);
    EXPECT_EQ(stats.disk_used, 2600u);

    // A tmpfs root is not storage, so the sums fall back to zero and keep nothing from the
    // previous sample.
    tree.write("proc/self/mountinfo", "1 0 0:20 / / rw - tmpfs rootfs rw\n");
    stats = monitor->snapshot();
    EXPECT_EQ(stats.disk_total, 0u);
    EXPECT_EQ(stats.disk_used, 0u);
}

// --- Network choice ---------------------------------------------------------------------

struct InterfaceSetup {
    // Counters are absolute byte totals as the kernel reports them, not rates. The "before" pair
    // is in place when the monitor opens and the "after" pair when it samples, so traffic is the
    // difference between them.
    std::string name;
    std::uint64_t received_before;
    std::uint64_t transmitted_before;
    std::uint64_t received_after;
    std::uint64_t transmitted_after;
    // Text and prefix length, in the order the kernel lists them. The order matters, because the
    // first address that is not loopback is the one reported.
    std::vector<std::pair<std::string, unsigned>> addresses;
};

struct ChoiceCase {
    const char* title;
    std::vector<InterfaceSetup> interfaces;
    // Without a value, the case expects no network at all and the ip below is not compared.
    std::optional<std::string> interface_name;
    std::string ip;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ChoiceCase. Without it a failing case would be printed as raw bytes instead of its title.
void PrintTo(const ChoiceCase& c, std::ostream* out) {
    *out << c.title;
}

class NetworkChoice : public ::testing::TestWithParam<ChoiceCase> {};

// Runs one row of the table further down: the starting counters are written, the monitor opens,
// the final counters replace them one second later, and the chosen interface and address are
// compared.
TEST_P(NetworkChoice, PicksTheBusiestQualifyingInterface) {
    const ChoiceCase& c = GetParam();
    TempTree tree("bare");
    // Takes away the fixture's own loopback entry so that the table holds only what the case
    // lists, in its order.
    tree.remove_interface("lo");
    auto kernel = std::make_shared<FakeKernel>();
    for (const auto& item : c.interfaces) {
        tree.interface(item.name, item.received_before, item.transmitted_before);
        for (const auto& [text, prefix] : item.addresses) kernel->add_address(item.name, text, prefix);
    }
    auto monitor = must_open(tree.root(), kernel);
    ASSERT_TRUE(monitor);
    // Has to come after opening. If these values were already there at the first reading, each
    // difference would be zero and the choice would rest on the tie rule alone.
    for (const auto& item : c.interfaces) tree.interface(item.name, item.received_after, item.transmitted_after);
    kernel->now += 1s;

    const auto stats = monitor->snapshot();
    if (!c.interface_name) {
        // The message is evaluated only when the check fails, which is exactly when the network
        // has a value, so reading its name there is valid.
        EXPECT_FALSE(stats.network.has_value()) << stats.network->interface_name;
        return;
    }
    ASSERT_TRUE(stats.network.has_value());
    EXPECT_EQ(stats.network->interface_name, *c.interface_name);
    EXPECT_EQ(stats.network->ip, c.ip);
}

const std::vector<std::pair<std::string, unsigned>> kIdleAddress = {{"192.0.2.3", 24}};

// Each interface row reads: name, bytes received and sent before, bytes received and sent after,
// addresses. Received and sent bytes are added up, so 300 + 200 ties with 200 + 300 and the later
// interface wins. Interfaces that must be ignored are given far more traffic than eth0, so that a
// missing filter would change the winner. In the IPv6 case 2001:0DB8:0:0:1:0:0:1 has two equally
// long runs of zeros, and the canonical form shortens the first.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetworkChoice,
    ::testing::Values(
        ChoiceCase{"only loopback", {{"lo", 0, 0, 900, 900, {{"127.0.0.1", 8}, {"::1", 128}}}}, std::nullopt, ""},
        ChoiceCase{"loopback names in any case are skipped",
                   {{"LO", 0, 0, 1000, 0, {{"192.0.2.1", 24}}},
                    {"Lo0", 0, 0, 1000, 0, {{"192.0.2.2", 24}}},
                    {"eth0", 0, 0, 0, 0, kIdleAddress}},
                   "eth0",
                   "192.0.2.3/24"},
        ChoiceCase{"only loopback names",
                   {{"LO", 0, 0, 1000, 0, {{"192.0.2.1", 24}}}, {"Lo0", 0, 0, 1000, 0, {{"192.0.2.2", 24}}}},
                   std::nullopt,
                   ""},
        ChoiceCase{"loopback addresses only",
                   {{"dummy0", 0, 0, 5000, 5000, {{"127.0.0.2", 8}, {"::1", 128}}}, {"eth0", 0, 0, 0, 0, kIdleAddress}},
                   "eth0",
                   "192.0.2.3/24"},
        ChoiceCase{
            "no address", {{"eth1", 0, 0, 5000, 5000, {}}, {"eth0", 0, 0, 0, 0, kIdleAddress}}, "eth0", "192.0.2.3/24"},
        ChoiceCase{"equal traffic goes to the one visited later",
                   {{"eth0", 0, 0, 300, 200, kIdleAddress}, {"eth1", 0, 0, 200, 300, {{"192.0.2.4", 24}}}},
                   "eth1",
                   "192.0.2.4/24"},
        ChoiceCase{"equal idleness goes to the one visited later",
                   {{"eth0", 0, 0, 0, 0, kIdleAddress}, {"eth1", 0, 0, 0, 0, {{"192.0.2.4", 24}}}},
                   "eth1",
                   "192.0.2.4/24"},
        ChoiceCase{"traffic beats idleness",
                   {{"eth0", 10, 10, 700, 10, kIdleAddress}, {"eth1", 0, 0, 0, 0, {{"192.0.2.4", 24}}}},
                   "eth0",
                   "192.0.2.3/24"},
        ChoiceCase{"the first address that is not loopback, IPv6 first",
                   {{"wlan0", 0, 0, 0, 0, {{"fe80::1", 64}, {"192.0.2.9", 24}}}},
                   "wlan0",
                   "fe80::1/64"},
        ChoiceCase{"the first address that is not loopback, IPv4 first",
                   {{"wlan0", 0, 0, 0, 0, {{"127.0.0.5", 8}, {"192.0.2.9", 24}, {"fe80::1", 64}}}},
                   "wlan0",
                   "192.0.2.9/24"},
        ChoiceCase{"IPv6 in its canonical short form",
                   {{"eth0", 0, 0, 0, 0, {{"2001:0DB8:0:0:1:0:0:1", 64}}}},
                   "eth0",
                   "2001:db8::1:0:0:1/64"},
        ChoiceCase{
            "only ::1 is IPv6 loopback", {{"eth0", 0, 0, 0, 0, {{"::1", 128}, {"::2", 128}}}}, "eth0", "::2/128"},
        ChoiceCase{"a mapped IPv4 loopback is not ::1",
                   {{"eth0", 0, 0, 0, 0, {{"::ffff:127.0.0.1", 128}}}},
                   "eth0",
                   "::ffff:127.0.0.1/128"}),
    [](const auto& info) {
        // Test names must be made of letters, digits and underscores and be unique in the suite,
        // so other characters become underscores: "no address" turns into "no_address". Two titles
        // that differ only in punctuation would collide.
        std::string name;
        // The cast matters because std::isalnum is undefined for negative values, which a plain
        // char may hold.
        for (const char* p = info.param.title; *p; ++p)
            name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
        return name;
    });

// Three samples in a row, each measured against the one before it and not against the opening.
TEST(SystemMonitorNetwork, RatesArePerSecondOfTheMeasuredInterval) {
    TempTree tree("bare");
    auto kernel = std::make_shared<FakeKernel>();
    kernel->add_address("eth0", "192.0.2.3", 24);
    tree.interface("eth0", 10000, 5000);
    auto monitor = must_open(tree.root(), kernel);
    ASSERT_TRUE(monitor);

    tree.interface("eth0", 14000, 6000);
    kernel->now += 2s;
    auto network = monitor->snapshot().network;
    ASSERT_TRUE(network);
    // 4000 bytes received over two seconds make 2000 per second, and 1000 sent make 500.
    EXPECT_EQ(network->received_per_second, 2000u);
    EXPECT_EQ(network->transmitted_per_second, 500u);

    // A sample a quarter of a second later measures only that quarter, scaled to a second.
    tree.interface("eth0", 14500, 6010);
    // 500 bytes in 0.25 seconds scale to 2000 per second, and 10 bytes to 40. The totals are the
    // raw counters and are not scaled.
    kernel->now += 250ms;
    network = monitor->snapshot().network;
    ASSERT_TRUE(network);
    EXPECT_EQ(network->received_per_second, 2000u);
    EXPECT_EQ(network->transmitted_per_second, 40u);
    EXPECT_EQ(network->total_received, 14500u);
    EXPECT_EQ(network->total_transmitted, 6010u);

    // No time measured between two refreshes: no rate rather than a division by zero.
    tree.interface("eth0", 15000, 6020);
    network = monitor->snapshot().network;
    ASSERT_TRUE(network);
    EXPECT_EQ(network->received_per_second, 0u);
}

// Counters can restart, for example when a driver is reloaded. 5000 followed by 100 would wrap
// around in unsigned arithmetic, so that direction reports 0, while the other direction, 100 to
// 400, still gives its 300 in the same sample. The total simply follows the new counter.
TEST(SystemMonitorNetwork, CounterGoingBackwardsGivesZero) {
    TempTree tree("bare");
    auto kernel = std::make_shared<FakeKernel>();
    kernel->add_address("eth0", "192.0.2.3", 24);
    tree.interface("eth0", 5000, 100);
    auto monitor = must_open(tree.root(), kernel);
    ASSERT_TRUE(monitor);
    tree.interface("eth0", 100, 400);
    kernel->now += 1s;
    const auto network = monitor->snapshot().network;
    ASSERT_TRUE(network);
    EXPECT_EQ(network->received_per_second, 0u);
    EXPECT_EQ(network->transmitted_per_second, 300u);
    EXPECT_EQ(network->total_received, 100u);
}

// Interfaces are matched with their previous reading by name, and the set may change from one
// sample to the next.
TEST(SystemMonitorNetwork, FollowsInterfacesThatComeAndGo) {
    TempTree tree("bare");
    auto kernel = std::make_shared<FakeKernel>();
    kernel->add_address("eth0", "192.0.2.3", 24);
    kernel->add_address("wg0", "203.0.113.2", 32);
    tree.interface("eth0", 100, 100);
    auto monitor = must_open(tree.root(), kernel);
    ASSERT_TRUE(monitor);

    // A new interface has no earlier reading: its totals show, its traffic is none yet.
    tree.interface("wg0", 7000, 7000);
    kernel->now += 1s;
    auto network = monitor->snapshot().network;
    ASSERT_TRUE(network);
    // eth0 has not moved since the opening and wg0 has no difference to show yet, so both count as
    // idle and the tie goes to wg0, visited later.
    EXPECT_EQ(network->interface_name, "wg0");
    EXPECT_EQ(network->received_per_second, 0u);
    EXPECT_EQ(network->total_received, 7000u);

    tree.remove_interface("wg0");
    tree.interface("eth0", 400, 100);
    kernel->now += 1s;
    network = monitor->snapshot().network;
    ASSERT_TRUE(network);
    EXPECT_EQ(network->interface_name, "eth0");
    // eth0 kept its reading of 100 while wg0 was the one reported, so the growth to 400 over one
    // second gives 300.
    EXPECT_EQ(network->received_per_second, 300u);

    // Once the only address is gone, the interface no longer qualifies.
    kernel->links.clear();
    EXPECT_FALSE(monitor->snapshot().network.has_value());
}

// Broken rows are dropped one by one without losing the table: two header lines, a row with too
// few fields, one whose byte count is not a number, one with an empty name and one with no colon.
// Received bytes are the first field after the colon and sent bytes the ninth, which is the 200
// checked at the end.
TEST(SystemMonitorNetwork, MalformedTableLinesAreSkipped) {
    TempTree tree("bare");
    tree.write("proc/net/dev",
               "Inter-|   Receive |  Transmit\n"
               " face |bytes packets|bytes packets\n"
               "  eth0: 100 1 0 0 0 0 0 0 200 1 0 0 0 0 0 0\n"
               "  eth1: 100 1 0 0\n"
               "  eth2: many 1 0 0 0 0 0 0 200 1 0 0 0 0 0 0\n"
               "   : 5 1 0 0 0 0 0 0 5 1 0 0 0 0 0 0\n"
               "no colon here\n");
    auto kernel = std::make_shared<FakeKernel>();
    // The broken rows get an address too. Otherwise eth1 and eth2 would be passed over for having
    // none, and the test would prove nothing about parsing.
    for (const char* name : {"eth0", "eth1", "eth2"}) kernel->add_address(name, "192.0.2.3", 24);
    auto monitor = must_open(tree.root(), kernel);
    ASSERT_TRUE(monitor);
    const auto network = monitor->snapshot().network;
    ASSERT_TRUE(network);
    EXPECT_EQ(network->interface_name, "eth0");
    EXPECT_EQ(network->total_transmitted, 200u);
}

TEST(SystemMonitorNetwork, InvalidUtf8NameIsRepairedAndStillMatched) {
    TempTree tree("bare");
    // The literal is split because a hex escape takes in as many hex digits as follow, and the "a"
    // of "an0" is one. The expected text below is split after \xBD for the same reason.
    const std::string raw =
        "wl\xFF"
        "an0";
    tree.interface(raw, 0, 0);
    auto kernel = std::make_shared<FakeKernel>();
    kernel->add_address(raw, "192.0.2.40", 24);
    kernel->set_hardware(raw, {0x02, 0, 0, 0, 0, 0x09});
    auto monitor = must_open(tree.root(), kernel);
    ASSERT_TRUE(monitor);
    const std::string text = to_json(monitor->snapshot());
    // The byte 0xFF cannot occur in UTF-8 and is replaced by U+FFFD, written EF BF BD. Address and
    // hardware address are still found, so the repaired spelling must not get in the way of
    // matching the name in the interface table with the name the kernel gives.
    EXPECT_NE(text.find("\"network\":{\"interface\":\"wl\xEF\xBF\xBD"
                        "an0\",\"ip\":\"192.0.2.40/24\","
                        "\"mac\":\"02:00:00:00:00:09\""),
              std::string::npos)
        << text;
}

// Each byte takes two digits, so 0x0C becomes "0c" and not "c".
TEST(SystemMonitorNetwork, HardwareAddressIsSixLowerCaseHexPairs) {
    const std::pair<std::optional<HardwareAddress>, std::string> cases[] = {
        {HardwareAddress{0xAA, 0xBB, 0x0C, 0xDD, 0xEE, 0x0F}, "aa:bb:0c:dd:ee:0f"},
        {HardwareAddress{0x00, 0x01, 0x10, 0x7f, 0x80, 0xff}, "00:01:10:7f:80:ff"},
        {std::nullopt, "00:00:00:00:00:00"},  // a link without one, such as a tunnel
    };
    for (const auto& [hardware, mac] : cases) {
        TempTree tree("bare");
        tree.interface("tun0", 0, 0);
        auto kernel = std::make_shared<FakeKernel>();
        kernel->add_address("tun0", "192.0.2.3", 24);
        // Assigned directly on the link so that the case with no hardware address goes through the
        // same line as the others.
        kernel->link("tun0").hardware = hardware;
        auto monitor = must_open(tree.root(), kernel);
        ASSERT_TRUE(monitor);
        const auto network = monitor->snapshot().network;
        ASSERT_TRUE(network);
        EXPECT_EQ(network->mac, mac);
    }
}

// A refresh that fails is not fatal: the address and hardware address loaded at opening stay in
// use. The same error during opening makes creation fail, which is why it is set only afterwards.
TEST(SystemMonitorNetwork, KeepsTheLastAddressesWhenTheyCannotBeRead) {
    TempTree tree("bare");
    tree.interface("eth0", 0, 0);
    auto kernel = std::make_shared<FakeKernel>();
    kernel->add_address("eth0", "192.0.2.3", 24);
    kernel->set_hardware("eth0", {2, 0, 0, 0, 0, 3});
    auto monitor = must_open(tree.root(), kernel);
    ASSERT_TRUE(monitor);
    kernel->addresses_error = "netlink refused";
    const auto network = monitor->snapshot().network;
    ASSERT_TRUE(network);
    EXPECT_EQ(network->ip, "192.0.2.3/24");
    EXPECT_EQ(network->mac, "02:00:00:00:00:03");
}

// --- CPU, memory and the operating system -----------------------------------------------

TEST(SystemMonitorCpu, UsageCoversTheTimeSinceThePreviousSample) {
    struct Case {
        const char* name;
        const char* stat;  // after "cpu  4000 0 1000 50000 0 0 0 0 0 0": busy 5000, idle 50000
        float usage;
    };
    const Case cases[] = {
        {"a quarter busy", "cpu  4200 0 1050 50750 0 0 0 0 0 0", 25.0f},
        {"busy time counts irq, softirq and steal", "cpu  4000 0 1000 50100 0 10 20 70 0 0", 50.0f},
        {"no time elapsed", "cpu  4000 0 1000 50000 0 0 0 0 0 0", 0.0f},
        {"idle stepping back counts as no idle time", "cpu  4100 0 1000 49000 0 0 0 0 0 0", 100.0f},
        {"busy stepping back counts as no busy time", "cpu  3000 0 1000 50100 0 0 0 0 0 0", 0.0f},
        {"four fields from an old kernel", "cpu  4300 0 1000 50100", 75.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree("bare");
        auto monitor = must_open(tree.root(), std::make_shared<FakeKernel>());
        ASSERT_TRUE(monitor);
        // The total comes from the "cpu" line, so a core line of zeros leaves the expected figure
        // alone.
        tree.write("proc/stat", std::string(c.stat) + "\ncpu0 0 0 0 0\n");
        EXPECT_EQ(monitor->snapshot().cpu_usage, c.usage);
    }
}

TEST(SystemMonitorCpu, UnreadableStatKeepsThePreviousFigure) {
    TempTree tree("bare");
    auto monitor = must_open(tree.root(), std::make_shared<FakeKernel>());
    ASSERT_TRUE(monitor);
    tree.write("proc/stat", "cpu  4200 0 1050 50750 0 0 0 0 0 0\n");
    EXPECT_EQ(monitor->snapshot().cpu_usage, 25.0f);
    // A failed read leaves both the figure and the baseline untouched. The next good sample is
    // compared with the last good one: busy grows from 5250 to 5450 and idle from 50750 to 50950,
    // hence 50. Measured from the opening it would be 450 of 1400, about 32.
    tree.write("proc/stat", "garbage\n");
    EXPECT_EQ(monitor->snapshot().cpu_usage, 25.0f);
    tree.write("proc/stat", "cpu  4400 0 1050 50950 0 0 0 0 0 0\n");
    EXPECT_EQ(monitor->snapshot().cpu_usage, 50.0f);
}

// The first processor's model is used even though the second one differs. Quotes and backslashes
// must be escaped in the output, and parsing it back proves that the escaped text still means the
// original name.
TEST(SystemMonitorCpu, ModelNameIsEscapedInJson) {
    TempTree tree("bare");
    tree.write("proc/cpuinfo",
               "processor\t: 0\nmodel name\t: Vendor \"Quoted\" C:\\Path\\Core\n\n"
               "processor\t: 1\nmodel name\t: Second\n");
    auto monitor = must_open(tree.root(), std::make_shared<FakeKernel>());
    ASSERT_TRUE(monitor);
    const std::string text = to_json(monitor->snapshot());
    EXPECT_NE(text.find(R"("cpuName":"Vendor \"Quoted\" C:\\Path\\Core",)"), std::string::npos) << text;
    EXPECT_EQ(nlohmann::json::parse(text)["cpuName"], "Vendor \"Quoted\" C:\\Path\\Core");
}

TEST(SystemMonitorCpu, MissingModelGivesCpu) {
    // Covers a file without the entry, an empty file and an entry with only blanks. The removed
    // file is tried below; unlike proc/stat, its absence does not stop the monitor from opening.
    for (const char* cpuinfo : {"processor\t: 0\nBogoMIPS\t: 48.00\n", "", "model name\t:   \n"}) {
        TempTree tree("bare");
        tree.write("proc/cpuinfo", cpuinfo);
        auto monitor = must_open(tree.root(), std::make_shared<FakeKernel>());
        ASSERT_TRUE(monitor);
        EXPECT_EQ(monitor->snapshot().cpu_name, "CPU") << cpuinfo;
    }
    TempTree tree("bare");
    tree.remove("proc/cpuinfo");
    auto monitor = must_open(tree.root(), std::make_shared<FakeKernel>());
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->snapshot().cpu_name, "CPU");
}

// Used memory is total minus available, with kB taken as 1024 bytes. Where MemAvailable is missing
// it is estimated as 100 + 50 + 200 + 50 = 400 kB from free memory, buffers, cache and reclaimable
// slab, leaving 600 used. Available above total gives 0, and missing swap lines count as zero
// swap.
TEST(SystemMonitorMemory, ReadsTheKernelFigures) {
    struct Case {
        const char* name;
        const char* meminfo;
        std::uint64_t used, total, swap_used, swap_total;
    };
    const Case cases[] = {
        {"available memory and free swap",
         "MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 600 kB\nSwapTotal: 500 kB\nSwapFree: 125 kB\n", 400 * 1024,
         1000 * 1024, 375 * 1024, 500 * 1024},
        {"no swap configured", "MemTotal: 1000 kB\nMemAvailable: 1000 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n", 0,
         1000 * 1024, 0, 0},
        {"no MemAvailable: free plus reclaimable caches",
         "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 200 kB\nSReclaimable: 50 kB\n", 600 * 1024,
         1000 * 1024, 0, 0},
        {"available above total", "MemTotal: 1000 kB\nMemAvailable: 2000 kB\n", 0, 1000 * 1024, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree("bare");
        tree.write("proc/meminfo", c.meminfo);
        auto monitor = must_open(tree.root(), std::make_shared<FakeKernel>());
        ASSERT_TRUE(monitor);
        const auto stats = monitor->snapshot();
        EXPECT_EQ(stats.memory_used, c.used);
        EXPECT_EQ(stats.memory_total, c.total);
        EXPECT_EQ(stats.swap_used, c.swap_used);
        EXPECT_EQ(stats.swap_total, c.swap_total);
    }
}

// Name and version are looked up separately: each comes from os-release if it is there and
// otherwise from lsb-release. That is how Gentoo keeps its own name but takes version 2.14 from
// the other file. A version without a name gets "unknown", and with neither, the brackets
// disappear too.
TEST(SystemMonitorOs, DescribesTheDistribution) {
    struct Case {
        const char* name;
        const char* os_release;   // nullptr: no file
        const char* lsb_release;  // nullptr: no file
        const char* description;
    };
    const Case cases[] = {
        {"name and version", "NAME=\"Fedora Linux\"\nVERSION_ID=40\nID=fedora\n", nullptr, "Linux (Fedora Linux 40)"},
        {"quotes anywhere are removed", "NAME=\"Arch \"Linux\"\"\nVERSION_ID=\"rolling\"\n", nullptr,
         "Linux (Arch Linux rolling)"},
        {"name only", "NAME=\"Arch Linux\"\nID=arch\n", nullptr, "Linux (Arch Linux)"},
        {"version only", "VERSION_ID=\"24.04\"\n", nullptr, "Linux (unknown 24.04)"},
        {"lsb-release when os-release is missing", nullptr, "DISTRIB_ID=Ubuntu\nDISTRIB_RELEASE=22.04\n",
         "Linux (Ubuntu 22.04)"},
        {"lsb-release fills what os-release lacks", "NAME=Gentoo\n", "DISTRIB_ID=\"Other\"\nDISTRIB_RELEASE=\"2.14\"\n",
         "Linux (Gentoo 2.14)"},
        {"no release files", nullptr, nullptr, "Linux"},
        {"release files without the entries", "ID=x\n", "DISTRIB_CODENAME=y\n", "Linux"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree("bare");
        // A null entry leaves the file absent, since the bare fixture brings no release files of
        // its own.
        if (c.os_release) tree.write("etc/os-release", c.os_release);
        if (c.lsb_release) tree.write("etc/lsb-release", c.lsb_release);
        auto monitor = must_open(tree.root(), std::make_shared<FakeKernel>());
        ASSERT_TRUE(monitor);
        EXPECT_EQ(monitor->snapshot().operating_system, c.description);
    }
}

// Without ostype the whole description is dropped, even though the distribution is known here. The
// lower-case "linux" is a fixed fallback, distinct from the "Linux" given when only the release
// files are missing.
TEST(SystemMonitorOs, UnavailableDescriptionGivesLinuxInLowerCase) {
    TempTree tree("bare");
    tree.write("etc/os-release", "NAME=Debian\nVERSION_ID=12\n");
    tree.remove("proc/sys/kernel/ostype");
    auto monitor = must_open(tree.root(), std::make_shared<FakeKernel>());
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->snapshot().operating_system, "linux");
}

// --- GPU --------------------------------------------------------------------------------

struct GpuCard {
    std::string card;
    std::string vendor;  // empty: no vendor file
    // Empty means no device file, as with the vendor above.
    std::string device;
    // Extra files in the card's device directory, as file name and content. A newline is added
    // when they are written.
    std::vector<std::pair<std::string, std::string>> attributes;
};

// Builds a tree with just the given cards and returns the "gpu" part of the JSON as text. It
// starts from the workstation tree and replaces only the drm directory, so the rest of that
// machine stays in place.
std::string gpu_json(const std::vector<GpuCard>& cards) {
    TempTree tree("workstation");
    tree.remove("sys/class/drm");
    // Recreates the directory with a file that is no card. With an empty card list the directory
    // therefore still exists, which is a different situation from a missing one.
    tree.write("sys/class/drm/version", "1.1.0\n");
    for (const auto& card : cards) {
        const std::string device = "sys/class/drm/" + card.card + "/device/";
        if (!card.vendor.empty()) tree.write(device + "vendor", card.vendor + "\n");
        if (!card.device.empty()) tree.write(device + "device", card.device + "\n");
        for (const auto& [name, value] : card.attributes) tree.write(device + name, value + "\n");
    }
    auto monitor = must_open(tree.root(), workstation_kernel(tree.root()));
    if (!monitor) return "no sampler";
    // ordered_json keeps the keys as they were written. The plain json type sorts them, and the
    // expected strings would no longer match.
    return nlohmann::ordered_json::parse(to_json(monitor->snapshot()))["gpu"].dump();
}

// The name falls back step by step from the database entry to the vendor and finally to "GPU", and
// a figure whose file is missing is null without affecting the others.
TEST(SystemMonitorGpu, NamesAndFiguresOfTheFirstCard) {
    EXPECT_EQ(gpu_json({}), "null");
    EXPECT_EQ(gpu_json({{"card0", "0x10de", "0x2484", {}}}),
              R"({"name":"NVIDIA GA104 [GeForce RTX 3070]","usage":null,"usedMemory":null,"totalMemory":null})");
    // Known vendor, device missing from the database: the vendor's short name.
    EXPECT_EQ(gpu_json({{"card0", "0x8086", "0x46a6", {}}}),
              R"({"name":"Intel","usage":null,"usedMemory":null,"totalMemory":null})");
    // Other vendors: the database's device name, else its vendor name.
    EXPECT_EQ(gpu_json({{"card0", "0x0ff1", "0x0001", {}}}),
              R"({"name":"Example Device","usage":null,"usedMemory":null,"totalMemory":null})");
    // This vendor is in the database but the device is not, so the vendor's name from there is
    // used.
    EXPECT_EQ(gpu_json({{"card0", "0x0ff1", "0x0002", {}}}),
              R"({"name":"Example Vendor","usage":null,"usedMemory":null,"totalMemory":null})");
    // No name anywhere: "GPU".
    EXPECT_EQ(gpu_json({{"card0", "0x1234", "0x1111", {{"gpu_busy_percent", "5"}}}}),
              R"({"name":"GPU","usage":5,"usedMemory":null,"totalMemory":null})");
    // A card with neither vendor nor device file still counts as a card and still reports the
    // figures it has.
    EXPECT_EQ(gpu_json({{"card0", "", "", {{"mem_info_vram_total", "2048"}}}}),
              R"({"name":"GPU","usage":null,"usedMemory":null,"totalMemory":2048})");
    // Cards in number order; connectors and render nodes are not cards.
    EXPECT_EQ(gpu_json({{"card10", "0x10de", "0x2484", {}},
                        {"card2", "0x1002", "0x73df", {{"gpu_busy_percent", "100"}, {"mem_info_vram_used", "1"}}},
                        {"card1-HDMI-A-1", "0x10de", "0x2484", {}}}),
              R"({"name":"AMD Navi 22 [Radeon RX 6700/6700 XT/6750 XT / 6800M/6850M XT]","usage":100,)"
              R"("usedMemory":1,"totalMemory":null})");
}

// Whether there is a GPU list is settled when the monitor opens. A directory missing at that
// moment is not looked for again, so a card that turns up later stays unreported until a new
// monitor is created.
TEST(SystemMonitorGpu, ListThatFailedToOpenStaysAbsent) {
    TempTree tree("workstation");
    tree.remove("sys/class/drm");
    auto kernel = workstation_kernel(tree.root());
    auto monitor = must_open(tree.root(), kernel);
    ASSERT_TRUE(monitor);
    EXPECT_FALSE(monitor->snapshot().gpu.has_value());
    // The driver comes up later: the run keeps going without a GPU.
    tree.write("sys/class/drm/card0/device/vendor", "0x1002\n");
    EXPECT_FALSE(monitor->snapshot().gpu.has_value());
}

// Only the figures change between the two samples. They must come from the files each time and not
// from values kept since opening.
TEST(SystemMonitorGpu, FiguresAreReadAfreshForEverySample) {
    TempTree tree("workstation");
    auto monitor = must_open(tree.root(), workstation_kernel(tree.root()));
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->snapshot().gpu->usage, 37.0f);
    tree.write("sys/class/drm/card0/device/gpu_busy_percent", "81\n");
    tree.write("sys/class/drm/card0/device/mem_info_vram_used", "2147483648\n");
    const auto gpu = monitor->snapshot().gpu;
    ASSERT_TRUE(gpu);
    EXPECT_EQ(gpu->usage, 81.0f);
    EXPECT_EQ(gpu->used_memory, 2147483648u);
}

// The list opened successfully here, so this is the reverse of a late driver: a card that was
// reported has to disappear from the next sample once its directory is gone.
TEST(SystemMonitorGpu, VanishedCardIsDropped) {
    TempTree tree("workstation");
    auto monitor = must_open(tree.root(), workstation_kernel(tree.root()));
    ASSERT_TRUE(monitor);
    EXPECT_TRUE(monitor->snapshot().gpu.has_value());
    tree.remove("sys/class/drm/card0");
    EXPECT_FALSE(monitor->snapshot().gpu.has_value());
}

// --- Creation ---------------------------------------------------------------------------

TEST(SystemMonitorCreation, FailsWithTheFirstFailingHandlesText) {
    struct Case {
        const char* name;
        std::vector<std::string> removed;
        std::vector<std::pair<std::string, std::string>> written;
        std::string addresses_error;
        std::string expected;  // "<root>" stands for the tree's root
    };
    const Case cases[] = {
        {"no CPU figures",
         {"proc/stat", "proc/self/mountinfo"},
         {},
         "",
         "impossibile leggere <root>/proc/stat: No such file or directory (os error 2)"},
        {"unreadable CPU figures",
         {},
         {{"proc/stat", "intr 1 2 3\n"}},
         "",
         "formato non riconosciuto: <root>/proc/stat"},
        {"no memory figures",
         {"proc/meminfo"},
         {},
         "",
         "impossibile leggere <root>/proc/meminfo: No such file or directory (os error 2)"},
        {"memory without a total",
         {},
         {{"proc/meminfo", "MemFree: 1 kB\n"}},
         "",
         "formato non riconosciuto: <root>/proc/meminfo"},
        {"no mount table",
         {"proc/self/mountinfo", "proc/net/dev"},
         {},
         "",
         "impossibile leggere <root>/proc/self/mountinfo: No such file or directory (os error 2)"},
        {"no interface table",
         {"proc/net/dev"},
         {},
         "",
         "impossibile leggere <root>/proc/net/dev: No such file or directory (os error 2)"},
        {"no interface addresses",
         {},
         {},
         "impossibile leggere gli indirizzi di rete: boom",
         "impossibile leggere gli indirizzi di rete: boom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree("bare");
        for (const auto& path : c.removed) tree.remove(path);
        for (const auto& [path, contents] : c.written) tree.write(path, contents);
        auto kernel = std::make_shared<FakeKernel>();
        kernel->addresses_error = c.addresses_error;
        // Uses open_monitor directly because failure is the expected result and its text is
        // needed, whereas must_open would turn it into a test failure.
        const auto created = open_monitor(tree.root(), kernel);
        ASSERT_FALSE(created.has_value());
        std::string expected = c.expected;
        if (const auto at = expected.find("<root>"); at != std::string::npos) {
            // The temporary root is known only at run time, so it is put in here, replacing the
            // six characters of the marker.
            expected.replace(at, 6, tree.root().string());
        }
        EXPECT_EQ(created.error(), expected);
    }
}

// Checks only what holds on any Linux machine. Disks, network, GPU and sensors may all be absent,
// so nothing is asserted about them.
TEST(SystemMonitorCreation, ReadsTheRunningSystem) {
    // The real kernel under "/": whatever this machine has, the sample is well formed.
    auto created = SystemMonitor::create("/");
    ASSERT_TRUE(created.has_value()) << created.error();
    const auto stats = created.value()->snapshot();
    EXPECT_GT(stats.memory_total, 0u);
    EXPECT_GE(stats.cpu_usage, 0.0f);
    EXPECT_LE(stats.cpu_usage, 100.0f);
    EXPECT_EQ(stats.operating_system.substr(0, 5), "Linux");
    const auto parsed = nlohmann::json::parse(to_json(stats));
    // Counts the top-level keys. Parts the machine lacks are written as null or an empty list and
    // not left out, so the number does not depend on the hardware; a new field in to_json has to
    // raise it.
    EXPECT_EQ(parsed.size(), 16u);
    // A line of /proc/stat for every logical CPU online.
    EXPECT_EQ(stats.core_usage.size(), static_cast<std::size_t>(::sysconf(_SC_NPROCESSORS_ONLN)));
}

}  // namespace
}  // namespace quenzar
