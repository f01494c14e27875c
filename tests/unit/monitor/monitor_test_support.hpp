#pragma once

#include <arpa/inet.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "monitor/system_calls.hpp"
#include "monitor/system_monitor.hpp"

namespace quenzar::testing_support {

inline std::filesystem::path fixture(const std::string& name) {
    return std::filesystem::path(QUENZAR_FIXTURES_DIR) / "monitor" / name;
}

// A writable copy of a fixture tree (or an empty tree), removed afterwards.
class TempTree {
public:
    explicit TempTree(const std::string& fixture_name = {}) {
        std::string pattern = (std::filesystem::temp_directory_path() / "quenzar-monitor-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        if (!fixture_name.empty()) {
            std::filesystem::copy(fixture(fixture_name), root_, std::filesystem::copy_options::recursive);
        }
    }
    ~TempTree() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // `relative` is a path under the root, such as "proc/stat".
    void write(const std::string& relative, const std::string& contents) const {
        const auto path = root_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    }
    void remove(const std::string& relative) const { std::filesystem::remove_all(root_ / relative); }

    // An interface directory with its counters (and hardware address when given).
    void interface(const std::string& name, std::uint64_t received, std::uint64_t transmitted,
                   const std::string& address = "02:00:00:00:00:01") const {
        write("sys/class/net/" + name + "/statistics/rx_bytes", std::to_string(received) + "\n");
        write("sys/class/net/" + name + "/statistics/tx_bytes", std::to_string(transmitted) + "\n");
        if (!address.empty()) write("sys/class/net/" + name + "/address", address + "\n");
    }

private:
    std::filesystem::path root_;
};

// The kernel calls as a test stages them; the test keeps the state and changes it
// between samples.
struct FakeKernel {
    std::vector<InterfaceAddress> addresses;
    std::string addresses_error;  // non-empty: getifaddrs fails with it
    std::map<std::string, FileSystemSpace> spaces;  // by the full path asked for
    std::vector<std::string> space_requests;
    std::chrono::nanoseconds now = std::chrono::seconds(1000);

    void add_address(const std::string& interface_name, const std::string& text, unsigned prefix);
};

class FakeCalls final : public SystemCalls {
public:
    explicit FakeCalls(std::shared_ptr<FakeKernel> kernel) : kernel_(std::move(kernel)) {}

    Result<std::vector<InterfaceAddress>> interface_addresses() override {
        if (!kernel_->addresses_error.empty()) {
            return Result<std::vector<InterfaceAddress>>::fail(kernel_->addresses_error);
        }
        return Result<std::vector<InterfaceAddress>>::ok(kernel_->addresses);
    }
    Result<FileSystemSpace> file_system_space(const std::string& path) override {
        kernel_->space_requests.push_back(path);
        const auto found = kernel_->spaces.find(path);
        if (found == kernel_->spaces.end()) return Result<FileSystemSpace>::fail("no such mount");
        return Result<FileSystemSpace>::ok(found->second);
    }
    std::chrono::nanoseconds monotonic_now() override { return kernel_->now; }

private:
    std::shared_ptr<FakeKernel> kernel_;
};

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
    addresses.push_back(InterfaceAddress{interface_name, parse_address(text, prefix)});
}

inline Result<std::unique_ptr<SystemMonitor>> open_monitor(const std::filesystem::path& root,
                                                            const std::shared_ptr<FakeKernel>& kernel) {
    return SystemMonitor::create(root, std::make_unique<FakeCalls>(kernel));
}

}  // namespace quenzar::testing_support
