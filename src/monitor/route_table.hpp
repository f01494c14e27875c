#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/system_calls.hpp"

namespace quenzar {

// What a link is, as a person names it.
enum class LinkKind { ethernet, wifi, vpn, mobile };

const char* link_kind_text(LinkKind kind);  // "ethernet", "wifi", "vpn", "mobile"

// The kernel's routes and links as rtnetlink tells them: filled by the dump at start, then kept
// in step by its notifications, so the interface that carries the default route is known at any
// moment without asking the kernel again.
class RouteTable {
public:
    // Applies every rtnetlink message in one datagram (links, addresses and routes, new and
    // deleted); anything else, and anything cut short, is skipped.
    void apply(std::string_view datagram);

    // The interface of the default route of the main table: IPv4 first, then IPv6; among
    // several, the lowest metric, then the lowest interface index. Empty without one.
    std::optional<std::string> default_interface() const;

    // The link's kind from what rtnetlink says (its hardware type and driver kind); empty when
    // that does not tell (an Ethernet-like link may be Wi-Fi: sysfs says).
    std::optional<LinkKind> link_kind(const std::string& name) const;

    // Whether anything the default route depends on changed since the last call.
    bool take_changed();

private:
    struct Link {
        std::string name;
        unsigned type = 0;      // ARPHRD_*
        std::string info_kind;  // "wireguard", "tun", "bridge"… when the driver says
        bool up = false;
    };
    struct Route {
        unsigned family = 0;
        int interface = 0;
        std::uint32_t metric = 0;
        bool operator<(const Route& other) const;
    };

    std::map<int, Link> links_;
    std::vector<Route> defaults_;
    bool changed_ = true;
};

// Reads the kind of `name` from /sys/class/net under `sys_class_net` (its DEVTYPE, a wireless
// directory, tun flags), then falls back on the route table's own word and on Ethernet.
LinkKind classify_link(const std::string& sys_class_net, const std::string& name, const RouteTable& routes);

// The kernel's rtnetlink socket; empty when it cannot be opened.
std::unique_ptr<RouteEvents> open_kernel_route_events();

}  // namespace quenzar
