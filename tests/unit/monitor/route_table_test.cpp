/*
 * Builds rtnetlink messages byte by byte and feeds them to RouteTable, checking which interface it
 * names as the default, when it reports a change and how classify_link sorts interfaces. link()
 * and route() fill the fixed structs, Message adds the attributes and puts the header in front,
 * and the resulting strings can be joined with + into one datagram. The sampler tests hand the
 * same strings to a SystemMonitor through FakeKernel and read the outcome from its snapshots.
 * State builds up from one message to the next within a test, so the order of the steps matters.
 */
#include "monitor/route_table.hpp"

#include <gtest/gtest.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <vector>

#include "monitor/monitor_test_support.hpp"

namespace quenzar {
namespace {

using testing_support::FakeKernel;
using testing_support::TempTree;

// rtnetlink messages as the kernel writes them: header, fixed part, aligned attributes.
class Message {
public:
    // The fixed part is copied at once, so the caller's struct need not outlive the call. Padding
    // it lets the first attribute start on a 4-byte boundary.
    Message(std::uint16_t type, const void* fixed, std::size_t size) : type_(type) {
        append(fixed, size);
        pad();
    }
    // rta_len counts the 4-byte header and the data but not the padding after them. The name "lo"
    // with its terminator is 3 bytes, so rta_len is 7 while the attribute takes 8 bytes of the
    // body.
    Message& attribute(std::uint16_t type, const void* data, std::size_t size) {
        rtattr header{};
        header.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
        header.rta_type = type;
        append(&header, sizeof header);
        append(data, size);
        pad();
        return *this;
    }
    Message& u32(std::uint16_t type, std::uint32_t value) { return attribute(type, &value, sizeof value); }
    // The size includes the terminating NUL, which string attributes carry on the wire.
    Message& text(std::uint16_t type, const std::string& value) {
        return attribute(type, value.c_str(), value.size() + 1);
    }
    // The header comes last because its length depends on everything appended before. A 12-byte
    // rtmsg with two u32 attributes gives 16 + 12 + 8 + 8 = 44. The body is already padded, so
    // another message can follow directly and still be aligned.
    std::string bytes() const {
        nlmsghdr header{};
        header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_HDRLEN + body_.size());
        header.nlmsg_type = type_;
        std::string out(NLMSG_HDRLEN, '\0');
        std::memcpy(out.data(), &header, sizeof header);
        return out + body_;
    }

private:
    void append(const void* data, std::size_t size) { body_.append(static_cast<const char*>(data), size); }
    // Aligning the body alone is enough: the header put in front is 16 bytes, itself a multiple of
    // 4.
    void pad() { body_.resize(NLMSG_ALIGN(body_.size()), '\0'); }
    std::uint16_t type_;
    std::string body_;
};

// The defaults describe a wired link with carrier. RTM_DELLINK as the last argument turns the same
// description into a removal.
std::string link(int index, const std::string& name, unsigned type = ARPHRD_ETHER, bool up = true,
                 const std::string& kind = {}, std::uint16_t message = RTM_NEWLINK) {
    ifinfomsg info{};
    info.ifi_family = AF_UNSPEC;
    info.ifi_type = static_cast<unsigned short>(type);
    info.ifi_index = index;
    // Without carrier the link stays administratively up (IFF_UP) but loses IFF_LOWER_UP and
    // IFF_RUNNING, as when a cable is pulled.
    info.ifi_flags = up ? IFF_UP | IFF_LOWER_UP | IFF_RUNNING : IFF_UP;
    Message built(message, &info, sizeof info);
    built.text(IFLA_IFNAME, name);
    if (!kind.empty()) {
        // IFLA_LINKINFO nesting IFLA_INFO_KIND.
        std::string nested;
        rtattr header{};
        // For "wireguard" the inner attribute holds 10 bytes with the NUL: its length is 14,
        // padded to 16, and the outer attribute around it then has length 20.
        header.rta_len = static_cast<unsigned short>(RTA_LENGTH(kind.size() + 1));
        header.rta_type = IFLA_INFO_KIND;
        nested.append(reinterpret_cast<const char*>(&header), sizeof header);
        nested.append(kind.c_str(), kind.size() + 1);
        nested.resize(RTA_ALIGN(nested.size()), '\0');
        built.attribute(IFLA_LINKINFO, nested.data(), nested.size());
    }
    return built.bytes();
}

// Left at its defaults, a spec is an IPv4 default route in the main table. Designated initializers
// must name the fields in the order they are declared here.
struct RouteSpec {
    unsigned family = AF_INET;
    int interface = 0;
    std::uint32_t metric = 0;
    std::uint32_t table = RT_TABLE_MAIN;
    // A prefix length of 0 matches every destination, which is what makes a route a default one.
    unsigned char destination_length = 0;
    unsigned flags = 0;
    std::uint16_t message = RTM_NEWROUTE;
};

std::string route(const RouteSpec& spec) {
    rtmsg message{};
    message.rtm_family = static_cast<unsigned char>(spec.family);
    message.rtm_dst_len = spec.destination_length;
    // rtm_table is a single byte. A table such as 51820 does not fit, so the byte says
    // RT_TABLE_UNSPEC and only the RTA_TABLE attribute carries the number.
    message.rtm_table =
        spec.table < 256 ? static_cast<unsigned char>(spec.table) : static_cast<unsigned char>(RT_TABLE_UNSPEC);
    message.rtm_protocol = RTPROT_DHCP;
    message.rtm_scope = RT_SCOPE_UNIVERSE;
    message.rtm_type = RTN_UNICAST;
    message.rtm_flags = spec.flags;
    Message built(spec.message, &message, sizeof message);
    built.u32(RTA_TABLE, spec.table).u32(RTA_OIF, static_cast<std::uint32_t>(spec.interface));
    // A metric of 0 is sent as no attribute at all, so the reader has to take a missing
    // RTA_PRIORITY as 0.
    if (spec.metric != 0) built.u32(RTA_PRIORITY, spec.metric);
    return built.bytes();
}

// Takes a copy and changes only the message type, so the removal describes the route with the same
// interface, metric and family as the spec that added it.
std::string removed(RouteSpec spec) {
    spec.message = RTM_DELROUTE;
    return route(spec);
}

TEST(RouteTable, FollowsTheDefaultRouteThroughATableOfMessages) {
    RouteTable table;
    // The dump at start: a cable, a Wi-Fi card and loopback, in one datagram.
    table.apply(link(1, "lo", ARPHRD_LOOPBACK) + link(2, "enp3s0") + link(3, "wlp2s0"));
    // Links alone make no default; a route has to name one of them.
    EXPECT_EQ(table.default_interface(), std::nullopt);

    // Each step works on what the earlier ones left. The cut message is 52 bytes long by its
    // header but ends after 40, inside RTA_OIF. "Carrier back" sends no route again, so the
    // cable's route must outlast the loss of carrier. The policy routing entry has metric 0 and
    // would beat wg0's 50 if its table were ignored. When wg0 is deleted, no route removal
    // follows, yet its route must stop counting.
    const struct {
        const char* what;
        std::string datagram;
        std::optional<std::string> expected;
    } steps[] = {
        {"Wi-Fi connects", route({.interface = 3, .metric = 600}), "wlp2s0"},
        {"a message cut short changes nothing", route({.interface = 2, .metric = 1}).substr(0, 40), "wlp2s0"},
        {"a cable is plugged: lower metric wins", route({.interface = 2, .metric = 100}), "enp3s0"},
        {"the cable loses carrier", link(2, "enp3s0", ARPHRD_ETHER, false), "wlp2s0"},
        {"carrier back", link(2, "enp3s0"), "enp3s0"},
        {"a route marked linkdown carries nothing", route({.interface = 2, .metric = 100, .flags = RTNH_F_LINKDOWN}),
         "wlp2s0"},
        {"the cable's route is removed", removed({.interface = 2, .metric = 100}), "wlp2s0"},
        {"a VPN comes up with a lower metric",
         link(9, "wg0", ARPHRD_NONE, true, "wireguard") + route({.interface = 9, .metric = 50}), "wg0"},
        {"a route to a subnet is not a default", route({.interface = 3, .metric = 1, .destination_length = 24}), "wg0"},
        {"another table's default (policy routing) is not the main one", route({.interface = 3, .table = 51820}),
         "wg0"},
        {"an IPv6 default does not beat IPv4", route({.family = AF_INET6, .interface = 3, .metric = 1}), "wg0"},
        {"the VPN link goes away", link(9, "wg0", ARPHRD_NONE, true, "wireguard", RTM_DELLINK), "wlp2s0"},
        {"Wi-Fi's IPv4 route goes: IPv6 remains", removed({.interface = 3, .metric = 600}), "wlp2s0"},
        {"and then IPv6 too", removed({.family = AF_INET6, .interface = 3, .metric = 1}), std::nullopt},
        {"Wi-Fi again", route({.interface = 3, .metric = 600}), "wlp2s0"},
        {"the kernel dropped notifications: all forgotten until the new dump", "", std::nullopt},
    };
    for (const auto& step : steps) {
        // The empty datagram of the last step is how lost notifications are signalled, and it
        // clears the table.
        table.apply(step.datagram);
        EXPECT_EQ(table.default_interface(), step.expected) << step.what;
    }
}

TEST(RouteTable, ReportsChangesOnce) {
    RouteTable table;
    // A new table counts as changed, so its first reader takes in the initial state. Asking also
    // resets the mark, hence the false that follows.
    EXPECT_TRUE(table.take_changed());
    EXPECT_FALSE(table.take_changed());
    table.apply(link(2, "eth0"));
    EXPECT_TRUE(table.take_changed());
    EXPECT_FALSE(table.take_changed());
}

// Each name gives a different clue: DEVTYPE in uevent, a phy80211 directory, tun_flags, the kind
// or hardware type learned from netlink, or nothing, which means ethernet.
TEST(RouteTable, ClassifiesLinks) {
    TempTree tree;
    tree.write("sys/class/net/wlp2s0/uevent", "DEVTYPE=wlan\nINTERFACE=wlp2s0\nIFINDEX=3\n");
    tree.write("sys/class/net/wlan1/phy80211/name", "phy1\n");
    tree.write("sys/class/net/wwan0/uevent", "DEVTYPE=wwan\nINTERFACE=wwan0\n");
    tree.write("sys/class/net/tun0/tun_flags", "0x1001\n");
    tree.write("sys/class/net/enp3s0/uevent", "INTERFACE=enp3s0\nIFINDEX=2\n");
    RouteTable table;
    // These three have no sysfs entries, so only the table can tell their kind. vpn-x has an
    // Ethernet hardware type, and its "tun" kind must win over it.
    table.apply(link(9, "wg0", ARPHRD_NONE, true, "wireguard") + link(10, "ppp0", ARPHRD_PPP) +
                link(11, "vpn-x", ARPHRD_ETHER, true, "tun"));
    const std::string net = (tree.root() / "sys/class/net").string();
    const struct {
        std::string name;
        LinkKind kind;
    } cases[] = {
        {"wlp2s0", LinkKind::wifi}, {"wlan1", LinkKind::wifi},      {"wwan0", LinkKind::mobile},
        {"tun0", LinkKind::vpn},    {"wg0", LinkKind::vpn},         {"vpn-x", LinkKind::vpn},
        {"ppp0", LinkKind::mobile}, {"enp3s0", LinkKind::ethernet}, {"unknown0", LinkKind::ethernet},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_link(net, c.name, table), c.kind) << c.name;
}

TEST(RouteTable, TheSamplerShowsTheDefaultRoutesInterfaceAndItsKind) {
    TempTree tree("bare");
    tree.interface("enp3s0", 1000, 1000);
    tree.interface("wlp2s0", 1000, 1000);
    tree.write("sys/class/net/wlp2s0/uevent", "DEVTYPE=wlan\n");
    auto kernel = std::make_shared<FakeKernel>();
    kernel->has_routes = true;
    kernel->add_address("enp3s0", "192.168.1.20", 24);
    kernel->add_address("wlp2s0", "192.168.1.30", 24);
    // Two datagrams: the links first, then the route that refers to one of them by index.
    kernel->route_datagrams = {link(2, "enp3s0") + link(3, "wlp2s0"), route({.interface = 3, .metric = 600})};
    auto monitor = testing_support::open_monitor(tree.root(), kernel);
    ASSERT_TRUE(monitor) << monitor.error();

    // The cable carries more traffic, but the default route goes over Wi-Fi.
    tree.interface("enp3s0", 900000, 900000);
    // The fake clock moves only when told to, and traffic rates need time to pass between samples.
    kernel->now += std::chrono::seconds(1);
    auto stats = monitor.value()->snapshot();
    ASSERT_TRUE(stats.network);
    EXPECT_EQ(stats.network->interface_name, "wlp2s0");
    EXPECT_EQ(stats.network->kind, "wifi");
    EXPECT_EQ(stats.network->ip, "192.168.1.30/24");

    // Only the new route is sent. Wi-Fi's route with metric 600 is still in the table and loses to
    // 100.
    kernel->route_datagrams = {route({.interface = 2, .metric = 100})};
    kernel->now += std::chrono::seconds(1);
    stats = monitor.value()->snapshot();
    EXPECT_EQ(stats.network->interface_name, "enp3s0");
    EXPECT_EQ(stats.network->kind, "ethernet");

    // No default route at all: the busiest interface, as without netlink.
    kernel->route_datagrams = {removed({.interface = 2, .metric = 100}), removed({.interface = 3, .metric = 600})};
    // Wi-Fi's counters jump while the cable's stand still, so wlp2s0 can win here by traffic
    // alone.
    tree.interface("wlp2s0", 5000000, 5000000);
    kernel->now += std::chrono::seconds(1);
    stats = monitor.value()->snapshot();
    EXPECT_EQ(stats.network->interface_name, "wlp2s0");
}

// Records what the sampler tells it to follow; knows a network for one interface only.
struct RecordingWireless final : WirelessSource {
    void follow(const std::optional<std::string>& interface) override {
        // "-" stands for being told to follow nothing, so that letting go leaves a trace in the
        // list too.
        followed.push_back(interface.value_or("-"));
        following = interface;
    }
    std::optional<WirelessSignal> current() const override {
        if (following == "wlp2s0") return WirelessSignal{"Casa <5G>", 72};
        return std::nullopt;
    }
    std::optional<std::string> following;
    std::vector<std::string> followed;
};

TEST(RouteTable, TheSamplerNamesTheWifiNetworkOnlyWhileTheLinkIsWifi) {
    TempTree tree("bare");
    tree.interface("enp3s0", 1000, 1000);
    tree.interface("wlp2s0", 1000, 1000);
    tree.write("sys/class/net/wlp2s0/uevent", "DEVTYPE=wlan\n");
    auto kernel = std::make_shared<FakeKernel>();
    kernel->has_routes = true;
    kernel->add_address("enp3s0", "192.168.1.20", 24);
    kernel->add_address("wlp2s0", "192.168.1.30", 24);
    kernel->route_datagrams = {link(2, "enp3s0") + link(3, "wlp2s0"), route({.interface = 3, .metric = 600})};
    // Shared with the monitor, so the test can still read the recorded calls at the end.
    auto wireless = std::make_shared<RecordingWireless>();
    auto monitor = SystemMonitor::create(tree.root(), std::make_unique<testing_support::FakeCalls>(kernel), wireless);
    ASSERT_TRUE(monitor) << monitor.error();

    auto stats = monitor.value()->snapshot();
    ASSERT_TRUE(stats.network && stats.network->wireless);
    EXPECT_EQ(stats.network->wireless->name, "Casa <5G>");
    EXPECT_EQ(stats.network->wireless->strength, 72);
    // The name goes into the JSON with its angle brackets unescaped. The closing brace in the
    // pattern also pins signal as the last key of its object.
    EXPECT_NE(to_json(stats).find(R"("kind":"wifi","ssid":"Casa <5G>","signal":72})"), std::string::npos);

    // Over the cable: the reader is told to let go, and the sample says nothing of Wi-Fi.
    kernel->route_datagrams = {route({.interface = 2, .metric = 100})};
    kernel->now += std::chrono::seconds(1);
    stats = monitor.value()->snapshot();
    EXPECT_EQ(stats.network->kind, "ethernet");
    EXPECT_FALSE(stats.network->wireless);
    // Without Wi-Fi both keys stay in the object as null, so readers find the same shape for
    // either kind.
    EXPECT_NE(to_json(stats).find(R"("kind":"ethernet","ssid":null,"signal":null})"), std::string::npos);
    // The whole list is compared, so a repeated or additional call to follow would fail the test
    // as well.
    EXPECT_EQ(wireless->followed, (std::vector<std::string>{"wlp2s0", "-"}));
}

}  // namespace
}  // namespace quenzar
