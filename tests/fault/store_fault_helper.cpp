// Runs one store operation in a process of its own, so that the fault tests can kill it, run it
// as another user, or inject system-call failures into it through libfiu's POSIX preload.
//
//   store_fault_helper [--uid N] [--fail POINT ERRNO NTH] save DIR SNAPSHOT
//   store_fault_helper [--uid N] [--fail POINT ERRNO NTH] load DIR
//   store_fault_helper save-loop DIR FIRST
//
// save and load print "ok" (load: then the items as JSON) or "error: " and the message.
// save-loop saves snapshot FIRST, FIRST + 1, ... until it is killed, writing one "s" to its
// standard output after each save.

#include <dlfcn.h>
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "snapshots.hpp"
#include "store/dashboard_store.hpp"

namespace {

using namespace quenzar;

// libfiu's entry points, found at run time: the helper runs with and without the preload.
using ExternalCallback = int(const char*, int*, void**, unsigned*);
using EnableExternal = int(const char*, int, void*, unsigned, ExternalCallback*);
using Disable = int(const char*);

long fail_on_call = 0;
long calls_seen = 0;

// Fails the nth call through the point only, or every call when nth is 0.
int fail_nth_call(const char*, int*, void**, unsigned*) {
    ++calls_seen;
    return fail_on_call == 0 || calls_seen == fail_on_call ? 1 : 0;
}

struct Injection {
    std::string point;
    Disable* disable = nullptr;
};

bool start_injection(Injection& injection, int error, long nth) {
    using Init = int(int);
    auto* init = reinterpret_cast<Init*>(::dlsym(RTLD_DEFAULT, "fiu_init"));
    auto* enable = reinterpret_cast<EnableExternal*>(::dlsym(RTLD_DEFAULT, "fiu_enable_external"));
    injection.disable = reinterpret_cast<Disable*>(::dlsym(RTLD_DEFAULT, "fiu_disable"));
    if (init == nullptr || enable == nullptr || injection.disable == nullptr) return false;
    init(0);
    fail_on_call = nth;
    // The failure information is the errno the failing call reports.
    return enable(injection.point.c_str(), 1, reinterpret_cast<void*>(static_cast<long>(error)), 0, fail_nth_call) == 0;
}

DataDirectory directory(const char* path) {
    return [dir = std::filesystem::path(path)] { return Result<std::filesystem::path>::ok(dir); };
}

int usage() {
    std::fputs(
        "usage: store_fault_helper [--uid N] [--fail POINT ERRNO NTH] save DIR N | load DIR | save-loop DIR FIRST\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int arg = 1;
    Injection injection;
    int inject_errno = 0;
    long inject_nth = 0;
    while (arg < argc && argv[arg][0] == '-') {
        const std::string option = argv[arg];
        if (option == "--uid" && arg + 1 < argc) {
            const auto uid = static_cast<uid_t>(std::strtoul(argv[arg + 1], nullptr, 10));
            if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) {
                std::perror("dropping privileges");
                return 3;
            }
            arg += 2;
        } else if (option == "--fail" && arg + 3 < argc) {
            injection.point = argv[arg + 1];
            inject_errno = std::atoi(argv[arg + 2]);
            inject_nth = std::atol(argv[arg + 3]);
            arg += 4;
        } else {
            return usage();
        }
    }
    if (argc - arg < 2) return usage();
    const std::string command = argv[arg];
    const DataDirectory data = directory(argv[arg + 1]);

    if (command == "save-loop") {
        if (argc - arg < 3) return usage();
        const long first = std::atol(argv[arg + 2]);
        for (long n = first;; ++n) {
            const int number = static_cast<int>(n % fault::snapshot_count);
            if (!save_dashboard(data, fault::snapshot_items(number), fault::snapshot_background(number))) return 1;
            if (::write(1, "s", 1) != 1) return 1;
        }
    }

    // Everything the operation needs is prepared before failures are switched on.
    std::string output;
    nlohmann::json items;
    std::optional<std::string> background;
    if (command == "save") {
        if (argc - arg < 3) return usage();
        const int number = std::atoi(argv[arg + 2]);
        items = fault::snapshot_items(number);
        background = fault::snapshot_background(number);
    } else if (command != "load") {
        return usage();
    }
    output.reserve(1 << 20);
    if (!injection.point.empty() && !start_injection(injection, inject_errno, inject_nth)) {
        std::fputs("fault injection is not available\n", stderr);
        return 4;
    }

    if (command == "save") {
        const Status saved = save_dashboard(data, items, background);
        output = saved ? "ok" : "error: " + saved.error();
    } else {
        const auto loaded = load_dashboard(data);
        output = loaded ? "ok " + loaded.value().items.dump() : "error: " + loaded.error();
    }

    if (injection.disable != nullptr) injection.disable(injection.point.c_str());
    std::fputs(output.c_str(), stdout);
    // Tells the test how many calls went through the failure point.
    std::fprintf(stderr, "calls=%ld\n", calls_seen);
    return 0;
}
