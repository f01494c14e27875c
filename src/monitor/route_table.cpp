/*
 * Turns rtnetlink datagrams into a table of links and main-table default routes, and names the
 * interface that traffic leaves by. KernelRouteEvents owns the socket and requests the link dump,
 * then the route dump; take() hands back the datagrams in the form apply() reads. An empty string
 * among them tells apply() that notifications were lost and its state must be rebuilt. apply()
 * fills links_ and defaults_, and default_interface() joins the two by interface index.
 * classify_link() consults sysfs first and asks the table when sysfs does not decide.
 */
#include "monitor/route_table.hpp"

#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>
#include <utility>

#include "common/unique_fd.hpp"
#include "monitor/kernel_files.hpp"

namespace quenzar {

namespace {

// Copies a T out of the bytes with memcpy, since a message inside a datagram need not be aligned
// for T. Too few bytes give an empty result, which is also what ends the parsing loops below.
template <typename T>
std::optional<T> read_struct(std::string_view bytes, std::size_t offset = 0) {
    // The offset is compared first because the subtraction is unsigned and would wrap. Rounding up
    // to an alignment can push an offset past the end: an attribute of 5 bytes that ends the data
    // moves it to 8.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// Calls `visit(type, payload)` for each attribute in `bytes`.
template <typename Visit>
void for_each_attribute(std::string_view bytes, Visit visit) {
    std::size_t offset = 0;
    while (auto attribute = read_struct<rtattr>(bytes, offset)) {
        // The length counts the 4-byte attribute header. A length of 0 would never advance the
        // loop, and one past the end would reach outside the data, so either stops the walk.
        if (attribute->rta_len < sizeof(rtattr) || attribute->rta_len > bytes.size() - offset) return;
        // The mask takes off the flag bits that mark nested or big-endian attributes, so visitors
        // can compare plain type numbers.
        visit(static_cast<unsigned>(attribute->rta_type & NLA_TYPE_MASK),
              bytes.substr(offset + RTA_LENGTH(0), attribute->rta_len - RTA_LENGTH(0)));
        // Attributes start on 4-byte boundaries. The name "eth0" with its NUL makes a length of 9
        // and a payload of 5 bytes, and the next attribute starts at 12.
        offset += RTA_ALIGN(attribute->rta_len);
    }
}

// Stops at the first NUL. Without one, find() gives npos and substr() takes the whole payload.
std::string attribute_text(std::string_view payload) {
    const auto end = payload.find('\0');
    return std::string(payload.substr(0, end));
}

std::optional<std::uint32_t> attribute_u32(std::string_view payload) {
    return read_struct<std::uint32_t>(payload);
}

bool file_exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

}  // namespace

const char* link_kind_text(LinkKind kind) {
    switch (kind) {
        case LinkKind::wifi:
            return "wifi";
        case LinkKind::vpn:
            return "vpn";
        case LinkKind::mobile:
            return "mobile";
        case LinkKind::ethernet:
            break;
    }
    return "ethernet";
}

// Family outranks metric: an IPv4 route with metric 600 sorts before an IPv6 route with metric
// 100. Metrics are compared within one family, and the index makes the choice repeatable when they
// are equal.
bool RouteTable::Route::operator<(const Route& other) const {
    // IPv4 before IPv6, then the lowest metric, then the lowest index.
    const auto rank = [](const Route& route) {
        return std::make_tuple(route.family == AF_INET ? 0 : 1, route.metric, route.interface);
    };
    return rank(*this) < rank(other);
}

void RouteTable::apply(std::string_view datagram) {
    if (datagram.empty()) {
        // The kernel dropped notifications: the state is rebuilt from fresh dumps.
        links_.clear();
        // Links and routes go together, since the dumps that follow supply both. Until they are
        // applied default_interface() finds nothing.
        defaults_.clear();
        changed_ = true;
        return;
    }
    std::size_t offset = 0;
    while (auto header = read_struct<nlmsghdr>(datagram, offset)) {
        if (header->nlmsg_len < sizeof(nlmsghdr) || header->nlmsg_len > datagram.size() - offset) return;
        const std::string_view body = datagram.substr(offset + NLMSG_HDRLEN, header->nlmsg_len - NLMSG_HDRLEN);
        // Moved on before the message is looked at, so that the continue statements below go to
        // the next message instead of reading the same one again.
        offset += NLMSG_ALIGN(header->nlmsg_len);
        const auto type = header->nlmsg_type;

        if (type == RTM_NEWLINK || type == RTM_DELLINK) {
            const auto info = read_struct<ifinfomsg>(body);
            if (!info) continue;
            if (type == RTM_DELLINK) {
                links_.erase(info->ifi_index);
                changed_ = true;
                continue;
            }
            // A new-link message also reports changes to a known link, so the entry is updated in
            // place. A name or driver kind the message does not carry keeps its earlier value.
            Link& link = links_[info->ifi_index];
            link.type = info->ifi_type;
            // IFF_UP says the link is enabled, IFF_LOWER_UP that it has carrier; an enabled port
            // with no cable has the first without the second.
            link.up = (info->ifi_flags & IFF_UP) != 0 && (info->ifi_flags & IFF_LOWER_UP) != 0;
            // The start is held to the body's size because substr() throws when it lies beyond the
            // end.
            for_each_attribute(body.substr(std::min(body.size(), NLMSG_ALIGN(sizeof(ifinfomsg)))),
                               [&](unsigned attribute, std::string_view payload) {
                                   if (attribute == IFLA_IFNAME) link.name = attribute_text(payload);
                                   if (attribute != IFLA_LINKINFO) return;
                                   // The driver kind sits one level down, as an attribute inside
                                   // the link-info attribute, so the payload is walked in turn.
                                   for_each_attribute(payload, [&](unsigned inner, std::string_view value) {
                                       if (inner == IFLA_INFO_KIND) link.info_kind = attribute_text(value);
                                   });
                               });
            changed_ = true;
        } else if (type == RTM_NEWROUTE || type == RTM_DELROUTE) {
            const auto message = read_struct<rtmsg>(body);
            // A destination prefix of length 0 matches every address, which makes it a default
            // route. Other types, such as unreachable or blackhole, lead out of no interface.
            if (!message || message->rtm_dst_len != 0 || message->rtm_type != RTN_UNICAST) continue;
            if (message->rtm_family != AF_INET && message->rtm_family != AF_INET6) continue;
            // The header's table field has 8 bits; when RTA_TABLE is present it holds the full
            // 32-bit number and takes precedence.
            std::uint32_t table = message->rtm_table;
            Route route;
            route.family = message->rtm_family;
            for_each_attribute(body.substr(std::min(body.size(), NLMSG_ALIGN(sizeof(rtmsg)))),
                               [&](unsigned attribute, std::string_view payload) {
                                   const auto value = attribute_u32(payload);
                                   if (!value) return;
                                   if (attribute == RTA_TABLE) table = *value;
                                   if (attribute == RTA_OIF) route.interface = static_cast<int>(*value);
                                   if (attribute == RTA_PRIORITY) route.metric = *value;
                               });
            // Checked after the walk because both values can come from attributes. An interface
            // still at 0 means that no usable RTA_OIF was found.
            if (table != RT_TABLE_MAIN || route.interface <= 0) continue;
            const auto same = [&](const Route& other) {
                return other.family == route.family && other.interface == route.interface &&
                       other.metric == route.metric;
            };
            // Removing the match first serves both message types: a deletion ends here, and a
            // route announced twice, by the dump and by a notification, is stored once.
            defaults_.erase(std::remove_if(defaults_.begin(), defaults_.end(), same), defaults_.end());
            // A route over a link without carrier stays in the table but carries nothing.
            if (type == RTM_NEWROUTE && (message->rtm_flags & RTNH_F_LINKDOWN) == 0) defaults_.push_back(route);
            changed_ = true;
        } else if (type == RTM_NEWADDR || type == RTM_DELADDR) {
            // Addresses are not stored, but a change still sets the flag that take_changed()
            // reports.
            changed_ = true;
        }
    }
}

std::optional<std::string> RouteTable::default_interface() const {
    std::vector<Route> usable;
    for (const auto& route : defaults_) {
        const auto link = links_.find(route.interface);
        // A link the dump has not named yet cannot be shown; one without carrier carries nothing.
        if (link == links_.end() || link->second.name.empty() || !link->second.up) continue;
        usable.push_back(route);
    }
    if (usable.empty()) return std::nullopt;
    // Every route in usable passed the lookup above, so at() finds its link.
    return links_.at(std::min_element(usable.begin(), usable.end())->interface).name;
}

// The driver kind is tried before the hardware type because it is more specific. The map is keyed
// by index, so a name is found by a linear walk.
std::optional<LinkKind> RouteTable::link_kind(const std::string& name) const {
    for (const auto& [index, link] : links_) {
        if (link.name != name) continue;
        static constexpr std::string_view kTunnels[] = {"wireguard", "tun", "vti",    "vti6",
                                                        "ipip",      "gre", "ip6tnl", "sit"};
        if (std::find(std::begin(kTunnels), std::end(kTunnels), link.info_kind) != std::end(kTunnels)) {
            return LinkKind::vpn;
        }
        if (link.type == ARPHRD_NONE || link.type == ARPHRD_TUNNEL || link.type == ARPHRD_TUNNEL6) return LinkKind::vpn;
        if (link.type == ARPHRD_PPP || link.type == ARPHRD_RAWIP) return LinkKind::mobile;
        // The link is known but neither value settles it, so classify_link() goes on to the name.
        return std::nullopt;
    }
    return std::nullopt;
}

bool RouteTable::take_changed() {
    // Reads and clears in one step. The flag starts out true, so the first call reports a change
    // even before any datagram.
    return std::exchange(changed_, false);
}

LinkKind classify_link(const std::string& sys_class_net, const std::string& name, const RouteTable& routes) {
    const std::string base = sys_class_net + "/" + name;
    std::string uevent;
    if (read_file_start(base + "/uevent", 4096, uevent) == 0) {
        std::string_view rest = uevent;
        while (!rest.empty()) {
            const std::string_view line = next_line(rest);
            // DEVTYPE is the kernel's own word for the device and is believed before the other
            // signs; a uevent without one of these values falls through to them.
            if (line == "DEVTYPE=wlan") return LinkKind::wifi;
            if (line == "DEVTYPE=wwan") return LinkKind::mobile;
            if (line == "DEVTYPE=wireguard") return LinkKind::vpn;
        }
    }
    if (file_exists(base + "/wireless") || file_exists(base + "/phy80211")) return LinkKind::wifi;
    if (file_exists(base + "/tun_flags")) return LinkKind::vpn;
    if (const auto kind = routes.link_kind(name)) return *kind;
    // The name comes last, as a hint: a link called "ppp0" counts as mobile here, but one the
    // table has already identified as a tunnel stays a VPN.
    if (name.starts_with("wwan") || name.starts_with("ppp")) return LinkKind::mobile;
    return LinkKind::ethernet;
}

namespace {

// Runs one dump at a time over a socket that also receives notifications. sequence_ and dumping_
// identify the dump under way, and dumping_ is 0 when there is none.
class KernelRouteEvents final : public RouteEvents {
public:
    explicit KernelRouteEvents(UniqueFd fd) : fd_(std::move(fd)) {}
    ~KernelRouteEvents() override = default;
    KernelRouteEvents(const KernelRouteEvents&) = delete;
    KernelRouteEvents& operator=(const KernelRouteEvents&) = delete;

    bool request_dump(std::uint16_t type) {
        struct {
            nlmsghdr header;
            rtgenmsg body;
        } request{};
        // The size includes the padding after the one-byte body: 16 bytes of header and 1 of body
        // make 20.
        request.header.nlmsg_len = sizeof(request);
        request.header.nlmsg_type = type;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        // Replies repeat this number, which lets dump_done() tell the end of this dump from that
        // of an earlier one.
        request.header.nlmsg_seq = ++sequence_;
        request.body.rtgen_family = AF_UNSPEC;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        dumping_ = type;
        return ::sendto(fd_.get(), &request, sizeof(request), 0, reinterpret_cast<sockaddr*>(&kernel),
                        sizeof(kernel)) >= 0;
    }

    // Drains the socket without waiting and drives the dumps along the way, so the route dump
    // starts from here once the link dump has ended.
    std::vector<std::string> take() override {
        std::vector<std::string> datagrams;
        std::string buffer(32768, '\0');
        for (;;) {
            const ssize_t got = ::recv(fd_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got < 0) {
                if (errno == EINTR) continue;
                if (errno == ENOBUFS) {
                    // Notifications were lost: start afresh from new dumps.
                    datagrams.emplace_back();
                    request_dump(RTM_GETLINK);
                    continue;
                }
                break;  // EAGAIN: all taken
            }
            std::string datagram(buffer.data(), static_cast<std::size_t>(got));
            const bool done = dump_done(datagram);
            datagrams.push_back(std::move(datagram));
            // One dump at a time per socket: the routes after the links.
            if (done && dumping_ == RTM_GETLINK) {
                request_dump(RTM_GETROUTE);
            } else if (done) {
                dumping_ = 0;
            }
        }
        return datagrams;
    }

private:
    // Walks the whole datagram because the end marker may follow other messages in it. With no
    // dump under way it returns at once.
    bool dump_done(std::string_view datagram) const {
        if (dumping_ == 0) return false;
        std::size_t offset = 0;
        while (auto header = read_struct<nlmsghdr>(datagram, offset)) {
            if (header->nlmsg_len < sizeof(nlmsghdr)) return false;
            if (header->nlmsg_seq == sequence_ &&
                (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR)) {
                return true;
            }
            offset += NLMSG_ALIGN(header->nlmsg_len);
        }
        return false;
    }

    UniqueFd fd_;
    std::uint32_t sequence_ = 0;
    std::uint16_t dumping_ = 0;
};

}  // namespace

std::unique_ptr<RouteEvents> open_kernel_route_events() {
    UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (!fd) return nullptr;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    // Joining the groups before asking for the dump means that a change made while the dump runs
    // still arrives as a notification.
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return nullptr;
    auto events = std::make_unique<KernelRouteEvents>(std::move(fd));
    if (!events->request_dump(RTM_GETLINK)) return nullptr;
    return events;
}

}  // namespace quenzar
