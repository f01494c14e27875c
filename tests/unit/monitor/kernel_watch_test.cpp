// The kernel tells the sampler when links, addresses and mounts change, so it can skip
// re-reading them otherwise. These tests make such changes in private namespaces of a
// child process, leaving the machine's own untouched; without the privilege to create
// namespaces they are skipped.

#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "monitor/kernel_files.hpp"
#include "monitor/system_calls.hpp"
#include "monitor_test_support.hpp"

namespace quenzar {
namespace {

constexpr int kSkipped = 77;

// Runs `body` in a child process with new namespaces of `kinds`; its return value is the
// child's exit status.
int in_private_namespaces(int kinds, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(kinds) != 0) ::_exit(kSkipped);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool has_ipv4(const std::vector<LinkAddresses>& links, const std::string& name, const std::string& text) {
    for (const auto& link : links) {
        if (link.interface_name != name) continue;
        for (const auto& address : link.addresses) {
            if (address.text_with_prefix() == text) return true;
        }
    }
    return false;
}

TEST(KernelWatch, AddressesFollowTheKernelsNews) {
    const int status = in_private_namespaces(CLONE_NEWNET, [] {
        auto calls = make_kernel_calls();
        // A new network namespace has a loopback link that is down and has no address.
        const auto before = calls->interface_addresses();
        if (!before || has_ipv4(before.value(), "lo", "127.0.0.1/8")) return 1;
        const auto unchanged = calls->interface_addresses();
        if (!unchanged || has_ipv4(unchanged.value(), "lo", "127.0.0.1/8")) return 2;

        const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        if (sock < 0 || ::ioctl(sock, SIOCGIFFLAGS, &request) != 0) return 3;
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        if (::ioctl(sock, SIOCSIFFLAGS, &request) != 0) return 4;
        ::close(sock);

        // Bringing it up gives it 127.0.0.1/8: the next reading must show it.
        const auto after = calls->interface_addresses();
        if (!after || !has_ipv4(after.value(), "lo", "127.0.0.1/8")) return 5;
        return 0;
    });
    if (status == kSkipped) GTEST_SKIP() << "no permission to create a network namespace";
    EXPECT_EQ(status, 0);
}

TEST(KernelWatch, MountTableReportsEachChangeOnce) {
    testing_support::TempTree mount_point;
    const std::string target = mount_point.root().string();
    const int status = in_private_namespaces(CLONE_NEWNS, [&] {
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kSkipped;
        KernelFile table;
        if (table.open("/proc/self/mountinfo", true) != 0) return 1;
        if (table.may_have_changed()) return 2;
        if (::mount("tmpfs", target.c_str(), "tmpfs", 0, "size=64k") != 0) return kSkipped;
        if (!table.may_have_changed()) return 3;
        if (table.may_have_changed()) return 4;
        std::string contents;
        if (table.read_all(contents) != 0 || contents.find(" " + target + " ") == std::string::npos) return 5;
        if (::umount(target.c_str()) != 0) return 6;
        if (!table.may_have_changed()) return 7;
        // A file that is not the kernel's mount table can never tell.
        KernelFile plain;
        if (plain.open("/proc/self/mountinfo", false) != 0 || !plain.may_have_changed()) return 8;
        return 0;
    });
    if (status == kSkipped) GTEST_SKIP() << "no permission to create a mount namespace";
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace quenzar
