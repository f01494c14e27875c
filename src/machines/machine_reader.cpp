/*
 * Fetches a machine's figures over HTTP and passes each answer to the parsers that make a
 * MachineReading of it. read() registers a Read in reads_ and starts one request, or one per
 * plugin for Glances; fetch() hands a body or an error to its Answer from the main loop, and
 * finish() closes the Read and calls its callback. Pending requests share the Read with reads_, so
 * it outlives its removal from the map. When a Read ends, its finished flag is set before its
 * requests are cancelled, because late answers test that flag before touching the reader.
 */
#include "machines/machine_reader.hpp"

#include <glib.h>
#include <libsoup/soup.h>

#include <array>
#include <utility>

#include "common/translation.hpp"
#include "status/http_probe.hpp"

namespace quenzar {

namespace {

// Each name is both the end of the request's path and the key under which reading_from_glances()
// looks the answer up. "cpu" has to stay in the list: its 404 makes read_glances() fall back to
// version 3.
constexpr std::array<const char*, 6> kGlancesPlugins = {"cpu", "mem", "fs", "network", "sensors", "uptime"};

std::string without_trailing_slash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// Keeps a quote or backslash from ending the quoted PromQL string early: a"b becomes a\"b.
std::string escape_label_value(const std::string& value) {
    std::string escaped;
    for (char c : value) {
        if (c == '\\' || c == '"') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// With no reserved characters allowed through, everything but letters, digits and - . _ ~ is
// percent-encoded, so the braces, quotes and = of a query stay inside its one URL parameter.
std::string query_escaped(const std::string& text) {
    const GCharPtr escaped(g_uri_escape_string(text.c_str(), nullptr, FALSE));
    return escaped.get();
}

Result<nlohmann::json> json_of(const std::string& body) {
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded()) return Result<nlohmann::json>::fail(tr("Risposta non valida"));
    return Result<nlohmann::json>::ok(std::move(parsed));
}

}  // namespace

struct HttpMachineReader::Read {
    ReadId id = 0;
    MachineTarget machine;
    Done done;
    GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
    bool finished = false;
    // A Glances read: the plugins' answers as they come in.
    nlohmann::json plugins = nlohmann::json::object();
    std::size_t waiting = 0;
    // Answers of a round given up (Glances version 4 before 3) are ignored.
    int generation = 0;
};

// Carries one request through libsoup's callback as a raw pointer, which the callback takes back
// into a unique_ptr. `reader` may be used only while read->finished is false, since the destructor
// sets that flag on the reads it still holds.
struct HttpMachineReader::Fetch {
    HttpMachineReader* reader;
    std::shared_ptr<Read> read;
    GObjectPtr<SoupMessage> message;
    Answer answer;
};

// One instant query brings the whole reading. The name pattern lists the metrics that
// NodeSeries::add() uses, so a metric added there must be added here too.
std::string prometheus_query_url(const std::string& server, const std::string& instance) {
    const std::string query =
        "{instance=\"" + escape_label_value(instance) +
        "\",__name__=~\"node_cpu_seconds_total|node_memory_(MemTotal|MemAvailable|MemFree|Buffers|Cached)_bytes|"
        "node_filesystem_(size|avail)_bytes|node_network_(receive|transmit)_bytes_total|node_hwmon_temp_celsius|"
        "node_thermal_zone_temp|node_boot_time_seconds|node_time_seconds\"}";
    return without_trailing_slash(server) + "/api/v1/query?query=" + query_escaped(query);
}

// options_ is declared before session_, so the session is built from the moved-in options; the
// other order would read options_ before it exists.
HttpMachineReader::HttpMachineReader(HttpMachineReaderOptions options)
    : options_(std::move(options)),
      session_(new_plain_session(options_.user_agent, static_cast<unsigned>(options_.limit.count()))) {}

// A request's callback that runs after this finds finished set and returns before using the
// reader; the `done` of a pending read is not called.
HttpMachineReader::~HttpMachineReader() {
    for (auto& [id, read] : reads_) {
        read->finished = true;
        g_cancellable_cancel(read->cancellable.get());
    }
    reads_.clear();
    soup_session_abort(session_.get());
}

void HttpMachineReader::fetch(const std::shared_ptr<Read>& read, const std::string& url, Answer answer) {
    GObjectPtr<SoupMessage> message(soup_message_new(SOUP_METHOD_GET, url.c_str()));
    if (!message) {
        // Answered later all the same, as every read is.
        auto* later = new Answer(std::move(answer));
        // Status 0 marks an answer without HTTP, as for a failed connection. The destroy notify
        // deletes the Answer once the source has run its single time.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<Answer*>(data))(Result<std::string>::fail(tr("Indirizzo non valido")), 0);
                return G_SOURCE_REMOVE;
            },
            later, [](gpointer data) { delete static_cast<Answer*>(data); });
        return;
    }
    SoupMessage* sent = message.get();
    auto* fetch = new Fetch{this, read, std::move(message), std::move(answer)};
    soup_session_send_and_read_async(
        session_.get(), sent, G_PRIORITY_DEFAULT, read->cancellable.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Fetch> fetch(static_cast<Fetch*>(data));
            GError* raw_error = nullptr;
            const GBytesPtr bytes(soup_session_send_and_read_finish(SOUP_SESSION(source), result, &raw_error));
            const GErrorPtr error(raw_error);
            const int status = static_cast<int>(soup_message_get_status(fetch->message.get()));
            fetch->message.reset();
            if (fetch->read->finished) return;
            if (!bytes) return fetch->answer(Result<std::string>::fail(probe_error_text(error.get())), 0);
            gsize size = 0;
            const auto* data_bytes = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
            if (size > fetch->reader->options_.max_answer) {
                fetch->answer(Result<std::string>::fail(tr("Risposta troppo grande")), status);
                return;
            }
            // An empty body can come with a null data pointer, which std::string must not be
            // given.
            std::string body(data_bytes == nullptr ? "" : data_bytes, size);
            if (status < 200 || status >= 300) {
                fetch->answer(Result<std::string>::fail("HTTP " + std::to_string(status)), status);
                return;
            }
            fetch->answer(Result<std::string>::ok(std::move(body)), status);
        },
        fetch);
}

// The callback is moved out and called last, after the Read has left reads_, so it may start or
// cancel reads itself. The early return keeps it to one call when several Glances answers fail.
void HttpMachineReader::finish(const std::shared_ptr<Read>& read, Result<MachineReading> reading) {
    if (read->finished) return;
    read->finished = true;
    // Other answers of the same read (Glances) are not waited for.
    g_cancellable_cancel(read->cancellable.get());
    reads_.erase(read->id);
    Done done = std::move(read->done);
    done(std::move(reading));
}

// Requests answer from the main loop, so the id is returned before `done` can run. The time given
// to the parsers is taken when the answer arrives, converted from microseconds to milliseconds.
MachineReader::ReadId HttpMachineReader::read(const MachineTarget& machine, Done done) {
    auto read = std::make_shared<Read>();
    read->id = next_id_++;
    read->machine = machine;
    read->done = std::move(done);
    reads_.emplace(read->id, read);
    switch (machine.source) {
        case MachineSource::node_exporter:
            fetch(read, machine.target, [this, read](Result<std::string> body, int) {
                if (!body) return finish(read, Result<MachineReading>::fail(body.error()));
                auto page = Exposition::read(std::move(body.value()));
                if (!page)
                    return finish(
                        read, Result<MachineReading>::fail(tr("Pagina dell'exporter non valida: {}", page.error())));
                finish(read,
                       Result<MachineReading>::ok(reading_from_exposition(page.value(), g_get_real_time() / 1000)));
            });
            break;
        case MachineSource::glances: {
            auto known = glances_version_.find(machine.target);
            read_glances(read, known == glances_version_.end() ? 4 : known->second);
            break;
        }
        case MachineSource::prometheus:
            fetch(read, prometheus_query_url(machine.target, machine.instance),
                  [this, read](Result<std::string> body, int) {
                      if (!body) return finish(read, Result<MachineReading>::fail(body.error()));
                      auto answer = json_of(body.value());
                      if (!answer) return finish(read, Result<MachineReading>::fail(answer.error()));
                      finish(read, reading_from_prometheus(answer.value(), g_get_real_time() / 1000));
                  });
            break;
    }
    return read->id;
}

// Starts a round of requests and clears what an earlier round left. The generation captured by the
// callbacks ties them to their round: after the fallback it goes from 1 to 2, and answers still
// carrying 1 are dropped.
void HttpMachineReader::read_glances(const std::shared_ptr<Read>& read, int version) {
    const std::string base = without_trailing_slash(read->machine.target) + "/api/" + std::to_string(version) + "/";
    read->waiting = kGlancesPlugins.size();
    read->plugins = nlohmann::json::object();
    const int generation = ++read->generation;
    for (const char* plugin : kGlancesPlugins) {
        fetch(read, base + plugin, [this, read, version, plugin, generation](Result<std::string> body, int status) {
            if (read->finished || read->generation != generation) return;
            if (!body && status == 404 && std::string_view(plugin) == "cpu" && version == 4) {
                // An older Glances: its version 3 API, from now on.
                g_cancellable_cancel(read->cancellable.get());
                // A cancelled GCancellable stays cancelled, so the new round needs its own. The
                // old requests end with an error that the generation check discards.
                read->cancellable.reset(g_cancellable_new());
                glances_version_[read->machine.target] = 3;
                read_glances(read, 3);
                return;
            }
            // No HTTP answer at all fails the whole read at once; an HTTP error or an oversized
            // body costs just that plugin.
            if (!body && status == 0) return finish(read, Result<MachineReading>::fail(body.error()));
            if (body) {
                // A plugin Glances has not (sensors on a virtual machine) leaves its figure unknown.
                if (auto answer = json_of(body.value())) read->plugins[plugin] = std::move(answer.value());
            }
            if (--read->waiting == 0) {
                if (read->plugins.empty()) {
                    // No plugin gave usable JSON; the error reported is that of the answer that
                    // came last.
                    return finish(read, Result<MachineReading>::fail(body ? tr("Risposta non valida") : body.error()));
                }
                finish(read, Result<MachineReading>::ok(reading_from_glances(read->plugins, g_get_real_time() / 1000)));
            }
        });
    }
}

void HttpMachineReader::cancel(ReadId id) {
    auto found = reads_.find(id);
    if (found == reads_.end()) return;
    found->second->finished = true;
    g_cancellable_cancel(found->second->cancellable.get());
    reads_.erase(found);
}

// The Read is registered so that the destructor can reach the request; its id is not given to the
// caller, so cancel() is not meant for it.
void HttpMachineReader::list_instances(const std::string& server, Listed done) {
    auto read = std::make_shared<Read>();
    read->id = next_id_++;
    reads_.emplace(read->id, read);
    const std::string url =
        without_trailing_slash(server) + "/api/v1/label/instance/values?match%5B%5D=node_boot_time_seconds";
    // Closes the Read by hand, since finish() would call the Read's own `done`, which is empty
    // here.
    fetch(read, url, [this, read, done = std::move(done)](Result<std::string> body, int) {
        read->finished = true;
        reads_.erase(read->id);
        if (!body) return done(Result<std::vector<std::string>>::fail(body.error()));
        auto answer = json_of(body.value());
        if (!answer) return done(Result<std::vector<std::string>>::fail(answer.error()));
        done(instances_from_prometheus(answer.value()));
    });
}

}  // namespace quenzar
