#pragma once

#include <gio/gio.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "common/translation.hpp"
#include "status/service_probe.hpp"

namespace quenzar {

struct HostProbeOptions {
    std::chrono::milliseconds limit{5000};
    // Where a ping goes when the system allows no unprivileged ICMP socket.
    int ping_fallback_port = 22;
    // Off: ping always through the fallback (for tests on systems that allow ICMP).
    bool icmp = true;
};

// Checks of hosts that are not web sites, named by addresses of their own schemes:
// "tcp://host:port" (a connection accepted), "ping://host" (an ICMP echo answered through an
// unprivileged datagram socket, else a connection to port 22, and the result says so) and
// "dns://host" (the name resolves). Runs on the thread-default main context.
class HostProbe final : public ServiceProbe {
public:
    explicit HostProbe(HostProbeOptions options = {});
    ~HostProbe() override;
    HostProbe(const HostProbe&) = delete;
    HostProbe& operator=(const HostProbe&) = delete;

    ProbeId start(const std::string& url, Done done) override;
    void cancel(ProbeId id) override;

    struct Check;

private:
    void connect(const std::shared_ptr<Check>& check, const std::string& host, int port);
    void ping(const std::shared_ptr<Check>& check, const std::string& host);
    void finish(Check& check, ProbeOutcome outcome);

    HostProbeOptions options_;
    ProbeId next_id_ = 1;
    std::map<ProbeId, std::shared_ptr<Check>> checks_;
};

// Whether `url` is a host check this probe runs.
bool is_host_check(const std::string& url);

// Web addresses to one probe, host checks to the other.
class SplitProbe final : public ServiceProbe {
public:
    SplitProbe(ServiceProbe& web, ServiceProbe& hosts) : web_(web), hosts_(hosts) {}
    ProbeId start(const std::string& url, Done done) override;
    ProbeId start_with(const std::string& url, const CheckOptions& options, Done done) override;
    void cancel(ProbeId id) override;
    void set_pinned_certificates(std::map<std::string, std::string> pins) override {
        web_.set_pinned_certificates(std::move(pins));
    }

private:
    ServiceProbe& web_;
    ServiceProbe& hosts_;
    ProbeId next_id_ = 1;
    // Our id -> whose, and its id there.
    std::map<ProbeId, std::pair<ServiceProbe*, ProbeId>> running_;
};

inline constexpr const char* kPingFallbackNote =
    translatable("Ping non consentito dal sistema: controllata la porta 22");

}  // namespace quenzar
