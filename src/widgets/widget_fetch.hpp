#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/glib_ptr.hpp"
#include "widgets/widget_spec.hpp"

typedef struct _SoupSession SoupSession;

namespace quenzar {

struct FetchOptions {
    std::string user_agent;
    std::chrono::milliseconds limit{10000};  // the whole request, redirects included
    std::size_t max_body = 1024 * 1024;
    int max_redirects = 5;
};

// What a request brought back: the status (0 without an answer) and the body, or the text that
// says why there is none.
struct FetchOutcome {
    int status = 0;
    std::string body;
    std::string error;
    std::map<std::string, std::string> headers;  // the answer's, by lowercase name
    std::vector<std::string> cookies;            // "name=value" pairs the answer set
};

// One request at a time per call, on the thread-default main context: only to the address
// asked, redirects followed only on the same host (never from https to http), the certificate
// verified unless the user pinned this one for the host and port, no cookie jar, no cache, no
// login challenges answered; an answer over `max_body` bytes is refused unread.
class WidgetFetcher {
public:
    using Done = std::function<void(FetchOutcome)>;
    using Id = unsigned long;

    explicit WidgetFetcher(FetchOptions options);
    ~WidgetFetcher();
    WidgetFetcher(const WidgetFetcher&) = delete;
    WidgetFetcher& operator=(const WidgetFetcher&) = delete;

    Id fetch(const WidgetRequest& request, Done done);
    void cancel(Id id);
    // "host:port" -> SHA-256 of the certificate the user accepted.
    void set_pinned_certificates(std::map<std::string, std::string> pins) { pins_ = std::move(pins); }
    std::size_t running() const { return requests_.size(); }

    struct Request;

private:
    void send(Request& request);
    void finish(Request& request, FetchOutcome outcome);

    FetchOptions options_;
    GObjectPtr<SoupSession> session_;
    std::map<std::string, std::string> pins_;
    Id next_id_ = 1;
    std::map<Id, std::shared_ptr<Request>> requests_;
};

}  // namespace quenzar
