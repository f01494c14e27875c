/*
 * Gives monitor tests a machine they can shape: a temporary directory takes the place of the root
 * for everything read from files, and a fake takes the place of the system calls. The test and the
 * fake share one state object, so a test can still change links, mounts, route messages or the
 * clock after the monitor has taken ownership of the fake. A test usually builds the tree, opens
 * the monitor on it, then edits tree and state between samples.
 */
#pragma once

#include <arpa/inet.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "monitor/system_calls.hpp"
#include "monitor/system_monitor.hpp"

namespace quenzar::testing_support {

// QUENZAR_FIXTURES_DIR is a macro that the build has to define.
inline std::filesystem::path fixture(const std::string& name) {
    return std::filesystem::path(QUENZAR_FIXTURES_DIR) / "monitor" / name;
}

// A writable copy of a fixture tree (or an empty tree), removed afterwards.
class TempTree {
public:
    explicit TempTree(const std::string& fixture_name = {}) {
        std::string pattern = (std::filesystem::temp_directory_path() / "quenzar-monitor-XXXXXX").string();
        // mkdtemp replaces the six X's in place, so the pattern must be a writable string; only
        // afterwards does it hold the real path.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        if (!fixture_name.empty()) {
            std::filesystem::copy(fixture(fixture_name), root_, std::filesystem::copy_options::recursive);
        }
    }
    ~TempTree() {
        std::error_code ignored;
        // The error_code overload keeps a failed clean-up from throwing out of the destructor.
        std::filesystem::remove_all(root_, ignored);
    }
    // A copy would remove the same directory a second time, while the other object may still be
    // using it.
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // `relative` is a path under the root, such as "proc/stat".
    void write(const std::string& relative, const std::string& contents) const {
        const auto path = root_ / relative;
        std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary, so the file is flushed and closed when the statement ends and
        // the next sample reads the full contents.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    }
    void remove(const std::string& relative) const { std::filesystem::remove_all(root_ / relative); }

    std::string read(const std::string& relative) const {
        // A missing file reads as an empty string, which without_interface relies on to start a
        // new table.
        std::ifstream file(root_ / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // Sets an interface's counters in proc/net/dev; a new one goes last.
    void interface(const std::string& name, std::uint64_t received, std::uint64_t transmitted) const {
        // Received bytes are the first counter and transmitted bytes the ninth: 500 and 900 on
        // eth0 give "eth0: 500 1 0 0 0 0 0 0 900 1 0 0 0 0 0 0".
        const std::string line =
            name + ": " + std::to_string(received) + " 1 0 0 0 0 0 0 " + std::to_string(transmitted) + " 1 0 0 0 0 0 0";
        std::string table = without_interface(name, &line);
        write("proc/net/dev", table);
    }

    void remove_interface(const std::string& name) const { write("proc/net/dev", without_interface(name, nullptr)); }

private:
    // proc/net/dev with `name`'s line replaced by `replacement` (or dropped).
    std::string without_interface(const std::string& name, const std::string* replacement) const {
        std::string current = read("proc/net/dev");
        // A new table needs the two heading lines that the kernel's own file starts with.
        if (current.empty()) current = "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n";
        std::string table;
        bool replaced = false;
        std::size_t start = 0;
        while (start < current.size()) {
            const std::size_t end = current.find('\n', start);
            const std::string row = current.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // A last row without a newline moves the start to the end of the text, which ends the
            // loop; the row is still kept.
            start = end == std::string::npos ? current.size() : end + 1;
            const auto colon = row.find(':');
            // Leading spaces are skipped: "  eth0: 5" has its first letter at 2 and its colon at
            // 6, giving "eth0". Heading rows have no colon, get an empty name and are kept.
            const std::string row_name =
                colon == std::string::npos ? std::string()
                                           : row.substr(row.find_first_not_of(' '), colon - row.find_first_not_of(' '));
            if (row_name == name) {
                // Written where the old row stood, so updating a counter does not reorder the
                // interfaces.
                if (replacement != nullptr) table += *replacement + "\n";
                replaced = true;
            } else {
                table += row + "\n";
            }
        }
        if (!replaced && replacement != nullptr) table += *replacement + "\n";
        return table;
    }

    std::filesystem::path root_;
};

// The kernel calls as a test stages them; the test keeps the state and changes it
// between samples.
struct FakeKernel {
    std::vector<LinkAddresses> links;
    std::string addresses_error;                    // non-empty: getifaddrs fails with it
    std::map<std::string, FileSystemSpace> spaces;  // by the full path asked for
    // Each path asked for, in order and with repeats, including those that then fail.
    std::vector<std::string> space_requests;
    // Stands still until the test moves it, so elapsed time between samples is exact.
    std::chrono::nanoseconds now = std::chrono::seconds(1000);
    // Route notifications waiting to be taken; with `has_routes` false there is no netlink at all.
    bool has_routes = false;
    std::vector<std::string> route_datagrams;

    // Finds the link or appends an empty one. Appending may move the others, so a reference
    // returned earlier must not be kept across calls.
    LinkAddresses& link(const std::string& interface_name) {
        for (auto& item : links) {
            if (item.interface_name == interface_name) return item;
        }
        return links.emplace_back(LinkAddresses{interface_name, {}, std::nullopt});
    }
    void add_address(const std::string& interface_name, const std::string& text, unsigned prefix);
    void set_hardware(const std::string& interface_name, HardwareAddress hardware) {
        link(interface_name).hardware = hardware;
    }
};

class FakeCalls final : public SystemCalls {
public:
    explicit FakeCalls(std::shared_ptr<FakeKernel> kernel) : kernel_(std::move(kernel)) {}

    Result<std::vector<LinkAddresses>> interface_addresses() override {
        if (!kernel_->addresses_error.empty()) {
            return Result<std::vector<LinkAddresses>>::fail(kernel_->addresses_error);
        }
        return Result<std::vector<LinkAddresses>>::ok(kernel_->links);
    }
    Result<FileSystemSpace> file_system_space(const std::string& path) override {
        kernel_->space_requests.push_back(path);
        const auto found = kernel_->spaces.find(path);
        // A path the test did not stage fails like an absent mount.
        if (found == kernel_->spaces.end()) return Result<FileSystemSpace>::fail("no such mount");
        return Result<FileSystemSpace>::ok(found->second);
    }
    std::chrono::nanoseconds monotonic_now() override { return kernel_->now; }
    std::unique_ptr<RouteEvents> route_events() override {
        if (!kernel_->has_routes) return nullptr;
        struct Events final : RouteEvents {
            std::shared_ptr<FakeKernel> kernel;
            // Takes the waiting messages and leaves the list empty, so each one is delivered once.
            // The shared state lets the test add more after this object was handed out.
            std::vector<std::string> take() override { return std::exchange(kernel->route_datagrams, {}); }
        };
        auto events = std::make_unique<Events>();
        events->kernel = kernel_;
        return events;
    }

private:
    std::shared_ptr<FakeKernel> kernel_;
};

// Tries IPv4 first, then IPv6; text that is neither throws, so a typo in a test does not pass as
// an address.
inline IpAddress parse_address(const std::string& text, unsigned prefix) {
    IpAddress address;
    address.prefix_length = prefix;
    if (::inet_pton(AF_INET, text.c_str(), address.bytes.data()) == 1) {
        address.family = IpAddress::Family::v4;
    } else if (::inet_pton(AF_INET6, text.c_str(), address.bytes.data()) == 1) {
        address.family = IpAddress::Family::v6;
    } else {
        throw std::invalid_argument("not an address: " + text);
    }
    return address;
}

inline void FakeKernel::add_address(const std::string& interface_name, const std::string& text, unsigned prefix) {
    link(interface_name).addresses.push_back(parse_address(text, prefix));
}

inline Result<std::unique_ptr<SystemMonitor>> open_monitor(const std::filesystem::path& root,
                                                           const std::shared_ptr<FakeKernel>& kernel) {
    return SystemMonitor::create(root, std::make_unique<FakeCalls>(kernel));
}

}  // namespace quenzar::testing_support
