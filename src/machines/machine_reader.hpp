#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/glib_ptr.hpp"
#include "common/result.hpp"
#include "machines/machine_reading.hpp"

typedef struct _SoupSession SoupSession;

namespace quenzar {

enum class MachineSource { node_exporter, glances, prometheus };

// A machine on the dashboard: where its figures are read, and how.
struct MachineTarget {
    std::string id;
    MachineSource source = MachineSource::node_exporter;
    std::string target;    // the exporter's, Glances' or the Prometheus server's address
    std::string instance;  // for a Prometheus server: the machine's `instance` label
    bool operator==(const MachineTarget&) const = default;
};

// Reads machines; answers come later on the owner's thread.
class MachineReader {
public:
    using ReadId = std::uint64_t;
    using Done = std::function<void(Result<MachineReading>)>;
    using Listed = std::function<void(Result<std::vector<std::string>>)>;

    virtual ~MachineReader() = default;
    // `done` runs once, later, unless cancelled.
    virtual ReadId read(const MachineTarget& machine, Done done) = 0;
    virtual void cancel(ReadId id) = 0;
};

struct HttpMachineReaderOptions {
    std::string user_agent;
    // Each answer; a Glances read asks several at once.
    std::chrono::seconds limit{5};
    // The most of one answer that is read.
    std::size_t max_answer = 8 * 1024 * 1024;
};

// Reads over HTTP with libsoup on the thread-default main context: a node exporter's page,
// Glances' REST API (version 4, else 3, remembered per address) or a Prometheus server's
// query API. No cookies, no credentials.
class HttpMachineReader final : public MachineReader {
public:
    explicit HttpMachineReader(HttpMachineReaderOptions options);
    ~HttpMachineReader() override;
    HttpMachineReader(const HttpMachineReader&) = delete;
    HttpMachineReader& operator=(const HttpMachineReader&) = delete;

    ReadId read(const MachineTarget& machine, Done done) override;
    void cancel(ReadId id) override;
    // The instances a Prometheus server has node exporter series of, sorted.
    void list_instances(const std::string& server, Listed done);

    struct Read;
    struct Fetch;

private:
    using Answer = std::function<void(Result<std::string> body, int http_status)>;
    void fetch(const std::shared_ptr<Read>& read, const std::string& url, Answer answer);
    void read_glances(const std::shared_ptr<Read>& read, int version);
    void finish(const std::shared_ptr<Read>& read, Result<MachineReading> reading);

    HttpMachineReaderOptions options_;
    GObjectPtr<SoupSession> session_;
    ReadId next_id_ = 1;
    std::map<ReadId, std::shared_ptr<Read>> reads_;
    // Glances addresses that answered only version 3.
    std::map<std::string, int> glances_version_;
};

// Prometheus' instant query for one instance's node exporter series.
std::string prometheus_query_url(const std::string& server, const std::string& instance);

}  // namespace quenzar
