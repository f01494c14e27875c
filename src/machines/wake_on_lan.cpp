/*
 * Turns a written MAC address into bytes, builds the packet that wakes that machine and sends it
 * as one UDP datagram over IPv4. The parser and the packet builder touch no system state.
 * default_broadcast_address() can supply the destination for send_magic_packet(), which opens a
 * socket for each call. Success means that the system took the datagram; no reply is awaited.
 */
#include "machines/wake_on_lan.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "common/system_error.hpp"
#include "common/translation.hpp"
#include "common/unique_fd.hpp"

namespace quenzar {

namespace {

// Gives -1 for anything but a hex digit, which the caller must test before combining two digits.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<MacAddress> parse_mac_address(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // Either twelve digits, or six pairs with one separator (':' or '-') used throughout.
    const bool bare = text.size() == 12;
    if (!bare && text.size() != 17) return std::nullopt;
    // The third character sets the separator, and the loop holds the others to it, so
    // "aa:bb-cc:dd:ee:ff" is refused. The length check above makes this index valid.
    const char separator = bare ? '\0' : text[2];
    if (!bare && separator != ':' && separator != '-') return std::nullopt;
    MacAddress mac{};
    for (std::size_t i = 0; i < 6; ++i) {
        // Pairs start 2 apart when bare and 3 apart with separators: the third pair is at 4 or at
        // 6, its separator at 5.
        const std::size_t at = bare ? i * 2 : i * 3;
        if (!bare && i > 0 && text[at - 1] != separator) return std::nullopt;
        const int high = hex_digit(text[at]);
        const int low = hex_digit(text[at + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // "a5" gives 10 * 16 + 5 = 165.
        mac[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return mac;
}

MagicPacket magic_packet(const MacAddress& mac) {
    MagicPacket packet{};
    for (std::size_t i = 0; i < 6; ++i) packet[i] = 0xff;
    for (std::size_t copy = 0; copy < 16; ++copy) {
        // The last byte written is 6 + 15 * 6 + 5 = 101, which fills the 102 bytes exactly.
        for (std::size_t i = 0; i < 6; ++i) packet[6 + copy * 6 + i] = mac[i];
    }
    return packet;
}

std::optional<std::string> default_broadcast_address() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::optional<std::string> found;
    for (ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        const unsigned flags = entry->ifa_flags;
        // Loopback and point-to-point links have no broadcast address to offer, so they are passed
        // over along with interfaces that are down.
        if ((flags & IFF_UP) == 0 || (flags & IFF_LOOPBACK) != 0 || (flags & IFF_BROADCAST) == 0) continue;
        if (entry->ifa_broadaddr == nullptr) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* broadcast = reinterpret_cast<const sockaddr_in*>(entry->ifa_broadaddr);
        // The text is copied into `found`, so it outlives both the buffer and the list freed
        // below.
        if (inet_ntop(AF_INET, &broadcast->sin_addr, text, sizeof text) != nullptr) found = text;
    }
    freeifaddrs(list);
    return found;
}

Status send_magic_packet(const MacAddress& mac, const std::string& address, int port) {
    // Checked before the cast to 16 bits, which would turn 65537 into port 1.
    if (port <= 0 || port > 65535) return Status::fail(tr("Porta non valida"));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    // Takes dotted IPv4 only; host names are not looked up.
    if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return Status::fail(tr("Indirizzo IPv4 non valido"));
    const UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return Status::fail(system_error_text(errno));
    const int yes = 1;
    // Without this option the system refuses to send to a broadcast address.
    setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes);
    const MagicPacket packet = magic_packet(mac);
    const ssize_t sent = sendto(fd.get(), packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // Saved at once, since later calls may overwrite errno.
    const int error = errno;
    if (sent != static_cast<ssize_t>(packet.size())) return Status::fail(system_error_text(error));
    return ok_status();
}

}  // namespace quenzar
