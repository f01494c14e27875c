/*
 * Answers the monitor's questions to the kernel that go through calls: interface addresses, file
 * system space, the clock and route events. Address lists are cached behind a netlink watch:
 * interface_addresses() first empties the watch's queue, and returns the stored list if nothing
 * had come. Otherwise it dumps the interfaces again, groups the entries by name and stores the
 * result. Where the watch cannot be set up, each call makes a fresh dump.
 */
#include "monitor/system_calls.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

#include "common/system_error.hpp"
#include "common/unique_fd.hpp"
#include "monitor/route_table.hpp"

namespace quenzar {

bool IpAddress::is_loopback() const {
    if (family == Family::v4) return bytes[0] == 127;
    for (std::size_t i = 0; i < 15; ++i) {
        if (bytes[i] != 0) return false;
    }
    return bytes[15] == 1;
}

std::string IpAddress::text_with_prefix() const {
    char buffer[INET6_ADDRSTRLEN];
    // glibc writes IPv6 in the RFC 5952 form: lower case, the longest run of two or
    // more zero groups shortened to "::".
    const int af = family == Family::v4 ? AF_INET : AF_INET6;
    // INET6_ADDRSTRLEN has room for the longest address and its terminator. On failure the whole
    // text is empty, without a lone "/24".
    if (inet_ntop(af, bytes.data(), buffer, sizeof buffer) == nullptr) return {};
    return std::string(buffer) + "/" + std::to_string(prefix_length);
}

namespace {

unsigned prefix_of(const sockaddr* mask, std::size_t length) {
    if (mask == nullptr) return 0;
    const unsigned char* bytes = nullptr;
    if (mask->sa_family == AF_INET) {
        bytes = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr);
    } else if (mask->sa_family == AF_INET6) {
        bytes = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
    } else {
        return 0;
    }
    unsigned bits = 0;
    for (std::size_t i = 0; i < length; ++i) bits += static_cast<unsigned>(std::popcount(bytes[i]));
    return bits;
}

class KernelCalls final : public SystemCalls {
public:
    KernelCalls() {
        // A netlink socket that receives the kernel's news of links and addresses: while
        // none comes, the addresses read last are still the current ones, and the costly
        // dump of every interface is skipped.
        watch_.reset(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
        // Without a socket, news_arrived() answers yes each time, so the cache is bypassed rather
        // than trusted.
        if (!watch_) return;
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        // Binding with these groups is what subscribes the socket; a failed bind drops it, with
        // the same effect as having no socket.
        local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
        if (::bind(watch_.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) watch_.reset();
    }
    ~KernelCalls() override = default;
    KernelCalls(const KernelCalls&) = delete;
    KernelCalls& operator=(const KernelCalls&) = delete;

    Result<std::vector<LinkAddresses>> interface_addresses() override {
        // Drained before reading, so news that comes during the read is seen next time.
        if (!news_arrived() && last_addresses_) return Result<std::vector<LinkAddresses>>::ok(*last_addresses_);
        // Reached on the first call, after news, or after a failed read. The queue is already
        // empty here, so whatever arrives from now on triggers another dump next time.
        auto addresses = read_addresses();
        if (addresses) {
            last_addresses_ = addresses.value();
        } else {
            // The news that led to this read is already consumed. Keeping the old list would let
            // the next call return it as current; without it the next call must read again.
            last_addresses_.reset();
        }
        return addresses;
    }

    Result<FileSystemSpace> file_system_space(const std::string& path) override {
        struct statvfs info {};
        if (statvfs(path.c_str(), &info) != 0) {
            return Result<FileSystemSpace>::fail(path + ": " + system_error_text(errno));
        }
        // Block counts are in units of f_frsize; f_bsize stands in when that is zero. For example,
        // 1000 blocks of 4096 bytes make 4096000 bytes.
        const std::uint64_t fragment = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
        return Result<FileSystemSpace>::ok(FileSystemSpace{
            static_cast<std::uint64_t>(info.f_blocks) * fragment,
            static_cast<std::uint64_t>(info.f_bavail) * fragment,
        });
    }

    std::chrono::nanoseconds monotonic_now() override { return std::chrono::steady_clock::now().time_since_epoch(); }

    std::unique_ptr<RouteEvents> route_events() override { return open_kernel_route_events(); }

private:
    // Whether the kernel announced any change of links or addresses since the last call;
    // always yes without the watch or when its news overflowed.
    bool news_arrived() {
        if (!watch_) return true;
        bool arrived = false;
        alignas(nlmsghdr) char buffer[8192];
        // Loops until the queue is empty, so one burst of messages costs a single dump. The
        // contents are ignored, and a message cut off by the buffer does no harm: its arrival
        // alone matters.
        for (;;) {
            const ssize_t got = ::recv(watch_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                arrived = true;
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            // An empty queue is the normal end. Other errors count as news, because a needless
            // dump is cheaper than a stale list.
            if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) arrived = true;  // ENOBUFS: news lost
            return arrived;
        }
    }

    // getifaddrs gives a separate entry for each address, so one interface may appear several
    // times; the entries are merged by name.
    static Result<std::vector<LinkAddresses>> read_addresses() {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) {
            return Result<std::vector<LinkAddresses>>::fail("impossibile leggere gli indirizzi di rete: " +
                                                            system_error_text(errno));
        }
        std::vector<LinkAddresses> links;
        // Finds the interface's record or appends one, which keeps the order of first appearance.
        // The reference lasts only until the next append, as the vector may move, so each caller
        // uses it within one statement.
        const auto link_named = [&](const char* name) -> LinkAddresses& {
            for (auto& link : links) {
                if (link.interface_name == name) return link;
            }
            links.push_back(LinkAddresses{name, {}, std::nullopt});
            return links.back();
        };
        for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
            // getifaddrs may list an interface without an address, and its family cannot be read
            // through a null pointer.
            if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr) continue;
            const int family = entry->ifa_addr->sa_family;
            if (family == AF_PACKET) {
                const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
                // Hardware addresses of other lengths do not fit the six-byte type and are left
                // out. An interface with a six-byte address but no IP address still gets a record.
                if (link->sll_halen == 6) {
                    HardwareAddress hardware{};
                    std::memcpy(hardware.data(), link->sll_addr, 6);
                    link_named(entry->ifa_name).hardware = hardware;
                }
            } else if (family == AF_INET) {
                IpAddress address;
                address.family = IpAddress::Family::v4;
                // The bytes stay in network order, so bytes[0] is the first octet, as
                // is_loopback() expects.
                std::memcpy(address.bytes.data(), &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, 4);
                address.prefix_length = prefix_of(entry->ifa_netmask, 4);
                link_named(entry->ifa_name).addresses.push_back(address);
            } else if (family == AF_INET6) {
                IpAddress address;
                address.family = IpAddress::Family::v6;
                std::memcpy(address.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr,
                            16);
                address.prefix_length = prefix_of(entry->ifa_netmask, 16);
                link_named(entry->ifa_name).addresses.push_back(address);
            }
        }
        // The records hold copies of names and addresses, so the list can go before they are
        // returned.
        freeifaddrs(list);
        return Result<std::vector<LinkAddresses>>::ok(std::move(links));
    }

    // Empty when the kernel's news cannot be received.
    UniqueFd watch_;
    // Empty until a read succeeds and after one fails, which forces the next call to read.
    std::optional<std::vector<LinkAddresses>> last_addresses_;
};

}  // namespace

std::unique_ptr<SystemCalls> make_kernel_calls() {
    return std::make_unique<KernelCalls>();
}

}  // namespace quenzar
