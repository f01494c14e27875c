#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace quenzar {

struct IpAddress {
    enum class Family { v4, v6 };
    Family family = Family::v4;
    std::array<std::uint8_t, 16> bytes{};  // IPv4 uses the first four
    unsigned prefix_length = 0;

    // 127.x.x.x, or ::1 and nothing else.
    bool is_loopback() const;
    // Dotted decimal, or the RFC 5952 form, then "/" and the prefix length.
    std::string text_with_prefix() const;
};

using HardwareAddress = std::array<std::uint8_t, 6>;

// What the kernel lists for one network interface.
struct LinkAddresses {
    std::string interface_name;               // raw bytes, as the kernel names it
    std::vector<IpAddress> addresses;         // IPv4 and IPv6, in the kernel's order
    std::optional<HardwareAddress> hardware;  // when the link has a six-byte address
};

struct FileSystemSpace {
    std::uint64_t total = 0;
    std::uint64_t available = 0;  // to an unprivileged user
};

// What the statistics source needs from the kernel beyond files: the calls a test
// cannot stage on disk.
// A rtnetlink socket subscribed to link, address and route notifications, with the dumps of the
// current state read when it opens. Reads never block: each sample takes what has arrived.
class RouteEvents {
public:
    virtual ~RouteEvents() = default;
    // The datagrams received since the last call (the first call: the dumps as well). An empty
    // datagram means notifications were lost: what was known is to be forgotten.
    virtual std::vector<std::string> take() = 0;
};

class SystemCalls {
public:
    virtual ~SystemCalls() = default;
    // The addresses of every interface that has any, in the kernel's order (getifaddrs).
    virtual Result<std::vector<LinkAddresses>> interface_addresses() = 0;
    // statvfs: blocks and available blocks times the fragment size.
    virtual Result<FileSystemSpace> file_system_space(const std::string& path) = 0;
    virtual std::chrono::nanoseconds monotonic_now() = 0;
    // The kernel's route and link notifications; none where they cannot be had.
    virtual std::unique_ptr<RouteEvents> route_events() { return nullptr; }
};

// getifaddrs, statvfs and the monotonic clock.
std::unique_ptr<SystemCalls> make_kernel_calls();

}  // namespace quenzar
