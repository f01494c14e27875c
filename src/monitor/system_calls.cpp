#include "monitor/system_calls.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/statvfs.h>

#include <bit>
#include <cerrno>
#include <cstring>

#include "common/system_error.hpp"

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
    Result<std::vector<InterfaceAddress>> interface_addresses() override {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) {
            return Result<std::vector<InterfaceAddress>>::fail("impossibile leggere gli indirizzi di rete: " +
                                                               system_error_text(errno));
        }
        std::vector<InterfaceAddress> addresses;
        for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
            if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr) continue;
            InterfaceAddress item;
            item.interface_name = entry->ifa_name;
            if (entry->ifa_addr->sa_family == AF_INET) {
                const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
                item.address.family = IpAddress::Family::v4;
                std::memcpy(item.address.bytes.data(), &in->sin_addr, 4);
                item.address.prefix_length = prefix_of(entry->ifa_netmask, 4);
            } else if (entry->ifa_addr->sa_family == AF_INET6) {
                const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
                item.address.family = IpAddress::Family::v6;
                std::memcpy(item.address.bytes.data(), &in6->sin6_addr, 16);
                item.address.prefix_length = prefix_of(entry->ifa_netmask, 16);
            } else {
                continue;
            }
            addresses.push_back(std::move(item));
        }
        freeifaddrs(list);
        return Result<std::vector<InterfaceAddress>>::ok(std::move(addresses));
    }

    Result<FileSystemSpace> file_system_space(const std::string& path) override {
        struct statvfs info {};
        if (statvfs(path.c_str(), &info) != 0) {
            return Result<FileSystemSpace>::fail(path + ": " + system_error_text(errno));
        }
        const std::uint64_t fragment = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
        return Result<FileSystemSpace>::ok(FileSystemSpace{
            static_cast<std::uint64_t>(info.f_blocks) * fragment,
            static_cast<std::uint64_t>(info.f_bavail) * fragment,
        });
    }

    std::chrono::nanoseconds monotonic_now() override {
        return std::chrono::steady_clock::now().time_since_epoch();
    }
};

}  // namespace

std::unique_ptr<SystemCalls> make_kernel_calls() {
    return std::make_unique<KernelCalls>();
}

}  // namespace quenzar
