#pragma once

#include <gio/gio.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/certificate_fingerprint.hpp"
#include "common/glib_ptr.hpp"
#include "common/translation.hpp"
#include "status/service_probe.hpp"

typedef struct _SoupSession SoupSession;

namespace quenzar {

struct HttpProbeOptions {
    std::string user_agent;
    // The whole check, redirects included.
    std::chrono::milliseconds limit{5000};
    int max_redirects = 5;
};

// A check over HTTP with libsoup on the thread-default main context: HEAD (GET, its body left
// unread, when the server refuses HEAD), redirects followed while they stay on the tile's origin
// (scheme, host and port), no cookies and no credentials. An untrusted certificate is accepted and
// reported, on every check (a connection kept open does not hide it), unless it is the one pinned.
class HttpProbe final : public ServiceProbe {
public:
    explicit HttpProbe(HttpProbeOptions options);
    ~HttpProbe() override;
    HttpProbe(const HttpProbe&) = delete;
    HttpProbe& operator=(const HttpProbe&) = delete;

    ProbeId start(const std::string& url, Done done) override;
    // `options.limit` (bounded to 1-60 s) replaces the probe's limit; statuses in `accept` count as up.
    ProbeId start_with(const std::string& url, const CheckOptions& options, Done done) override;
    void cancel(ProbeId id) override;
    void set_pinned_certificates(std::map<std::string, std::string> pins) override;

    // The checks still running.
    std::size_t running() const { return checks_.size(); }

    struct Check;

private:
    void send(Check& check);
    void finish(Check& check, ProbeOutcome outcome);
    static void on_sent(GObject* source, GAsyncResult* result, gpointer data);

    HttpProbeOptions options_;
    GObjectPtr<SoupSession> session_;
    std::map<std::string, std::string> pins_;
    ProbeId next_id_ = 1;
    std::map<ProbeId, std::shared_ptr<Check>> checks_;
};

// A session for requests the user did not sign in to: no cookie jar, no cache, nothing that
// answers a login challenge, `seconds` for each read and write.
GObjectPtr<SoupSession> new_plain_session(const std::string& user_agent, unsigned seconds);

// The user's words for what stopped a check ("Connessione rifiutata", ...).
std::string probe_error_text(const GError* error);

// Whole days until the certificate ends (a part of a day counts as one); none when it says nothing.
std::optional<int> certificate_days_left(GTlsCertificate* certificate);
// "Il certificato scade tra N giorni" (one day: "giorno"; none left: "è scaduto").
std::string certificate_expiry_text(int days);
inline constexpr int kCertificateWarningDays = 14;

inline constexpr const char* kCertificateChanged = translatable("Il certificato è cambiato");

}  // namespace quenzar
