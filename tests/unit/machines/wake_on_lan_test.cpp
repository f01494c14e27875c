// The magic packet, byte by byte, and its sending to a UDP socket this test binds on 127.0.0.1
// (never a broadcast address).

#include "machines/wake_on_lan.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quenzar {
namespace {

TEST(WakeOnLan, MacAddressesAsPeopleWriteThem) {
    const MacAddress expected{0xaa, 0xbb, 0xcc, 0x0d, 0xee, 0xf1};
    // Either separator or none, either case, and spaces around the address are accepted.
    for (const char* text : {"aa:bb:cc:0d:ee:f1", "AA-BB-CC-0D-EE-F1", "aabbcc0deef1", " aa:bb:cc:0d:ee:f1 "}) {
        auto mac = parse_mac_address(text);
        ASSERT_TRUE(mac) << text;
        EXPECT_EQ(*mac, expected) << text;
    }
    // Refused are a wrong number of bytes, mixed separators, digits that are not hexadecimal,
    // dots, and a missing last digit.
    for (const char* text : {"", "aa:bb:cc:dd:ee", "aa:bb:cc:dd:ee:ff:00", "aa:bb-cc:dd:ee:ff", "gg:bb:cc:dd:ee:ff",
                             "aa.bb.cc.dd.ee.ff", "aabbccddeef", "aa:bb:cc:dd:ee:f"}) {
        EXPECT_FALSE(parse_mac_address(text)) << text;
    }
}

TEST(WakeOnLan, TheMagicPacketsBytes) {
    // Each byte is its index times 0x11, so the loop can compute what to expect. The size is 6
    // bytes of 0xff plus 16 copies of 6, and the last byte sits at 6 + 15 * 6 + 5 = 101.
    const MagicPacket packet = magic_packet(MacAddress{0x00, 0x11, 0x22, 0x33, 0x44, 0x55});
    ASSERT_EQ(packet.size(), 102u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(packet[i], 0xff) << i;
    for (std::size_t copy = 0; copy < 16; ++copy) {
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(packet[6 + copy * 6 + i], i * 0x11) << "copy " << copy << " byte " << i;
        }
    }
}

TEST(WakeOnLan, SentToALoopbackListener) {
    const int listener = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero, so the system picks a free one; getsockname then reads it back in
    // network byte order.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);

    const MacAddress mac{0xde, 0xad, 0xbe, 0xef, 0x00, 0x01};
    ASSERT_TRUE(send_magic_packet(mac, "127.0.0.1", port));
    pollfd wait{listener, POLLIN, 0};
    // Waits at most 5 s, so a lost packet fails the test instead of blocking in recv.
    ASSERT_EQ(poll(&wait, 1, 5000), 1) << "no packet arrived";
    // Larger than the packet, so that a datagram that is too long shows in the size instead of
    // being cut to fit.
    std::uint8_t got[200];
    const ssize_t size = recv(listener, got, sizeof got, 0);
    close(listener);
    ASSERT_EQ(size, 102);
    const MagicPacket expected = magic_packet(mac);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got));

    // Host names and IPv6 addresses are refused, as are ports outside 1 to 65535; cut to 16 bits,
    // 70000 would become 4464.
    const std::pair<std::string, int> wrong[] = {{"nas.lan", 9}, {"::1", 9}, {"127.0.0.1", 0}, {"127.0.0.1", 70000}};
    for (const auto& [where, at] : wrong) EXPECT_FALSE(send_magic_packet(mac, where, at)) << where << ":" << at;
}

}  // namespace
}  // namespace quenzar
