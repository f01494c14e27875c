#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace quenzar {

using MacAddress = std::array<std::uint8_t, 6>;
using MagicPacket = std::array<std::uint8_t, 102>;

// "aa:bb:cc:dd:ee:ff", "AA-BB-CC-DD-EE-FF" or "aabbccddeeff"; nothing for anything else.
std::optional<MacAddress> parse_mac_address(std::string_view text);

// Six bytes of 0xff, then the address sixteen times.
MagicPacket magic_packet(const MacAddress& mac);

// The IPv4 broadcast address of the network of the first interface that is up and has one
// ("192.168.1.255"); nothing when there is none.
std::optional<std::string> default_broadcast_address();

// Sends the magic packet for `mac` over UDP to `address` (a broadcast address, or a host's) on
// `port`; broadcasts are allowed on the socket.
Status send_magic_packet(const MacAddress& mac, const std::string& address, int port);

inline constexpr int kWakePort = 9;

}  // namespace quenzar
