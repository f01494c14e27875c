/*
 * Fetches a site's icon and returns it as a base64 data URL, staying on the scheme, host and port
 * of the address given. Each fetch is a job that runs one HTTP exchange at a time, first for the
 * page, then for the candidate icons found in its link tags, with /favicon.ico last. The first
 * body whose bytes are a known image ends the job; otherwise the next candidate is tried until
 * none is left or time runs out. The fetcher's map owns the jobs, while pending callbacks hold
 * weak tickets, so answers to a dropped request are recognised and discarded.
 */
#include "status/site_icon.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include "status/http_probe.hpp"

namespace quenzar {

namespace {

const auto kUriFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);
constexpr gsize kChunk = 16 * 1024;
// Counts declared icons; /favicon.ico is added after them, so up to five addresses are tried.
constexpr std::size_t kMostDeclared = 4;

std::string lowercase(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(g_ascii_tolower(c));
    return result;
}

std::string lowercase(const char* text) {
    return lowercase(std::string_view(text != nullptr ? text : ""));
}

// Scheme, host and port: the one place a fetch may reach.
struct Origin {
    std::string scheme;
    std::string host;
    int port = 0;
    bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(GUri* uri) {
    if (uri == nullptr) return std::nullopt;
    Origin origin{lowercase(g_uri_get_scheme(uri)), lowercase(g_uri_get_host(uri)), g_uri_get_port(uri)};
    if (origin.scheme != "http" && origin.scheme != "https") return std::nullopt;
    if (origin.host.empty()) return std::nullopt;
    // With the default filled in, a link that writes the port and one that leaves it out are the
    // same origin.
    if (origin.port < 0) origin.port = origin.scheme == "https" ? 443 : 80;
    return origin;
}

// The address without user, password and fragment; null for anything but http and https.
GUri* request_uri(const std::string& url) {
    GUri* parsed = g_uri_parse(url.c_str(), kUriFlags, nullptr);
    if (parsed == nullptr) return nullptr;
    GUri* result = nullptr;
    if (origin_of(parsed)) {
        result = g_uri_build(kUriFlags, lowercase(g_uri_get_scheme(parsed)).c_str(), nullptr, g_uri_get_host(parsed),
                             g_uri_get_port(parsed), g_uri_get_path(parsed), g_uri_get_query(parsed), nullptr);
    }
    g_uri_unref(parsed);
    return result;
}

GUri* resolve(GUri* base, const std::string& reference) {
    GUri* next = g_uri_parse_relative(base, reference.c_str(), kUriFlags, nullptr);
    if (next == nullptr) return nullptr;
    // Passing through text applies request_uri's filter and clean-up to links and redirects too.
    // Against a page in /app/, icon.png becomes /app/icon.png, while a data: link gives null.
    g_autofree gchar* text = g_uri_to_string(next);
    GUri* clean = request_uri(text);
    g_uri_unref(next);
    return clean;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string_view trim_front(std::string_view text) {
    while (!text.empty() && g_ascii_isspace(text.front())) text.remove_prefix(1);
    return text;
}

// An SVG document: after white space, an XML declaration, comments and a doctype, the <svg>
// element; nothing that runs (scripts, event handlers, javascript: links) nor entities.
bool is_plain_svg(std::string_view bytes) {
    if (starts_with(bytes, "\xEF\xBB\xBF")) bytes.remove_prefix(3);
    std::string_view rest = trim_front(bytes);
    while (starts_with(rest, "<?") || starts_with(rest, "<!--") || starts_with(rest, "<!DOCTYPE") ||
           starts_with(rest, "<!doctype")) {
        // A comment may hold a > of its own, so only its closing dashes end it. The others end at
        // the first >: a doctype with declarations in square brackets leaves its remainder in
        // front, and the document is refused.
        const std::string_view end = starts_with(rest, "<!--") ? "-->" : ">";
        const auto at = rest.find(end);
        if (at == std::string_view::npos) return false;
        rest = trim_front(rest.substr(at + end.size()));
    }
    if (!starts_with(rest, "<svg") || rest.size() < 5) return false;
    // The element's name must end here, so svgfoo is not taken for svg; the size test above makes
    // rest[4] readable.
    if (!g_ascii_isspace(rest[4]) && rest[4] != '>' && rest[4] != '/') return false;
    const std::string lower = lowercase(bytes);
    // These are searched in the whole text, comments included, so a file that merely mentions one
    // of them is refused.
    if (lower.find("<script") != std::string::npos || lower.find("javascript:") != std::string::npos ||
        lower.find("<!entity") != std::string::npos || lower.find("<foreignobject") != std::string::npos) {
        return false;
    }
    // An event handler: an attribute named on… inside a tag.
    for (std::size_t at = lower.find("on"); at != std::string::npos; at = lower.find("on", at + 2)) {
        // A handler's name follows white space: onload= after a space is caught, the on in icon=
        // is passed over. Tags are not tracked, so the word one= in running text is refused as
        // well.
        if (at == 0 || !g_ascii_isspace(lower[at - 1])) continue;
        std::size_t end = at + 2;
        while (end < lower.size() && g_ascii_isalpha(lower[end])) end += 1;
        while (end < lower.size() && g_ascii_isspace(lower[end])) end += 1;
        if (end > at + 2 && end < lower.size() && lower[end] == '=') return false;
    }
    return true;
}

// The text of one attribute's value in `tag` (the part after "<link"), HTML's few entities of
// addresses decoded; nothing when the attribute is absent.
std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
    // Walks the tag one attribute at a time rather than searching for the name, so href inside
    // another attribute's quoted value is not mistaken for the attribute. The first match wins,
    // and name must be lowercase, as it is compared with a lowercased one.
    std::size_t at = 0;
    while (at < tag.size()) {
        while (at < tag.size() && (g_ascii_isspace(tag[at]) || tag[at] == '/')) at += 1;
        const std::size_t name_start = at;
        while (at < tag.size() && !g_ascii_isspace(tag[at]) && tag[at] != '=' && tag[at] != '>' && tag[at] != '/') {
            at += 1;
        }
        // No progress means the end, a > or a stray =; returning here keeps the loop from running
        // forever.
        if (at == name_start) return std::nullopt;
        const std::string found = lowercase(tag.substr(name_start, at - name_start));
        while (at < tag.size() && g_ascii_isspace(tag[at])) at += 1;
        std::string value;
        if (at < tag.size() && tag[at] == '=') {
            at += 1;
            while (at < tag.size() && g_ascii_isspace(tag[at])) at += 1;
            if (at < tag.size() && (tag[at] == '"' || tag[at] == '\'')) {
                const char quote = tag[at];
                const std::size_t end = tag.find(quote, at + 1);
                if (end == std::string_view::npos) return std::nullopt;
                value = tag.substr(at + 1, end - at - 1);
                at = end + 1;
            } else {
                const std::size_t start = at;
                while (at < tag.size() && !g_ascii_isspace(tag[at]) && tag[at] != '>') at += 1;
                value = tag.substr(start, at - start);
            }
        }
        if (found == name) {
            // The search resumes after the & just written, so the text is decoded once and a
            // doubly encoded & stays encoded once.
            for (std::size_t amp = value.find("&amp;"); amp != std::string::npos; amp = value.find("&amp;", amp + 1)) {
                value.replace(amp, 5, "&");
            }
            return value;
        }
    }
    return std::nullopt;
}

struct Declared {
    std::string href;
    int tier;        // 0: 32 px or more (or scalable), 1: size unknown, 2: smaller
    bool preferred;  // PNG, SVG or ICO
    std::size_t order;
};

int largest_size(const std::string& sizes) {
    // -1 tells that no size was given; atoi reads up to the x, so 16x16 48x48 gives 48.
    int largest = -1;
    gchar** words = g_strsplit_set(sizes.c_str(), " \t\n", -1);
    for (gchar** word = words; *word != nullptr; ++word) {
        const std::string lower = lowercase(*word);
        if (lower == "any") return 1024;
        largest = std::max(largest, std::atoi(lower.c_str()));
    }
    g_strfreev(words);
    return largest;
}

}  // namespace

// Judges by the bytes alone, so the type the server declares has no part in it; an empty result
// means not a known image.
std::string_view icon_media_type(std::string_view bytes) {
    if (starts_with(bytes, std::string_view("\x89PNG\r\n\x1a\n", 8))) return "image/png";
    // The length is passed because the text holds zero bytes, which would end it early. The next
    // two bytes count the images in the file, and a count of zero is refused.
    if (bytes.size() >= 6 && starts_with(bytes, std::string_view("\0\0\1\0", 4)) && (bytes[4] != 0 || bytes[5] != 0)) {
        return "image/x-icon";
    }
    if (starts_with(bytes, "\xFF\xD8\xFF")) return "image/jpeg";
    if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return "image/gif";
    if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";
    if (is_plain_svg(bytes)) return "image/svg+xml";
    return {};
}

std::vector<std::string> declared_icons(std::string_view html) {
    std::vector<Declared> found;
    // Lowercasing changes bytes in place, never their number, so positions found in lower also
    // hold in html, from which href is taken with its case kept.
    const std::string lower = lowercase(html);
    for (std::size_t at = lower.find("<link"); at != std::string::npos; at = lower.find("<link", at + 5)) {
        const std::size_t end = lower.find('>', at);
        if (end == std::string::npos) break;
        if (at + 5 < lower.size() && !g_ascii_isspace(lower[at + 5])) continue;
        const std::string_view tag = html.substr(at + 5, end - at - 5);
        const auto rel = attribute(tag, "rel");
        const auto href = attribute(tag, "href");
        if (!rel || !href || href->empty()) continue;
        bool icon = false;
        gchar** words = g_strsplit_set(lowercase(*rel).c_str(), " \t\n\r\f", -1);
        for (gchar** word = words; *word != nullptr; ++word) {
            const std::string_view w = *word;
            // rel is a list of words: shortcut icon matches by its second word, mask-icon does not
            // match.
            icon = icon || w == "icon" || w == "apple-touch-icon" || w == "apple-touch-icon-precomposed";
        }
        g_strfreev(words);
        if (!icon) continue;
        const std::string type = lowercase(attribute(tag, "type").value_or(""));
        std::string path = lowercase(*href);
        path = path.substr(0, path.find_first_of("?#"));
        const auto ends = [&](std::string_view suffix) {
            return path.size() >= suffix.size() &&
                   path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
        };
        const bool svg = type == "image/svg+xml" || ends(".svg");
        // An icon with neither a type nor a telling extension stays preferred; it is the plainly
        // other formats that come later.
        const bool preferred = svg || type == "image/png" || type == "image/x-icon" ||
                               type == "image/vnd.microsoft.icon" || ends(".png") || ends(".ico") ||
                               (type.empty() && !ends(".jpg") && !ends(".jpeg") && !ends(".gif") && !ends(".webp"));
        const int size = svg ? 1024 : largest_size(attribute(tag, "sizes").value_or(""));
        // 48 gives tier 0, no size (-1) gives 1 and 16 gives 2, so an icon of unknown size is
        // tried before one known to be small.
        const int tier = size >= 32 ? 0 : size < 0 ? 1 : 2;
        found.push_back(Declared{*href, tier, preferred, found.size()});
    }
    // Tier outweighs format: a 48 px JPEG comes before a PNG of unknown size. Being stable, the
    // sort keeps the page's order among equals.
    std::stable_sort(found.begin(), found.end(), [](const Declared& a, const Declared& b) {
        if (a.tier != b.tier) return a.tier < b.tier;
        return a.preferred && !b.preferred;
    });
    std::vector<std::string> hrefs;
    hrefs.reserve(found.size());
    for (const auto& declared : found) hrefs.push_back(declared.href);
    return hrefs;
}

// State of one fetch, reused for the page and then each icon. uri and the entries of icons are
// owned references, released by the destructor; the objects of a single request are let go through
// drop_request.
struct SiteIconFetcher::Job {
    SiteIconFetcher* fetcher = nullptr;
    unsigned long id = 0;
    Done done;
    Origin origin;
    GUri* uri = nullptr;  // the address being asked for
    bool page = true;     // the page itself, before its icons
    int redirects = 0;
    bool timed_out = false;
    std::vector<GUri*> icons;  // still to try
    std::string error;         // why the last icon tried was not taken
    std::string body;
    GCancellable* cancellable = nullptr;  // the current request's
    GSource* limit = nullptr;
    SoupMessage* message = nullptr;
    GInputStream* stream = nullptr;

    void drop_request() {
        if (stream != nullptr) {
            // Cancelled first, so that closing drops the connection rather than reading the rest.
            if (cancellable != nullptr) g_cancellable_cancel(cancellable);
            // Closing with a cancellable that is already cancelled avoids waiting on the network.
            GCancellable* stop = g_cancellable_new();
            g_cancellable_cancel(stop);
            g_input_stream_close(stream, stop, nullptr);
            g_object_unref(stop);
            g_clear_object(&stream);
        }
        if (cancellable != nullptr) {
            g_cancellable_cancel(cancellable);
            g_clear_object(&cancellable);
        }
        g_clear_object(&message);
    }

    ~Job() {
        if (limit != nullptr) {
            // The timer's callback holds a bare pointer to this job, so the timer must go with it.
            g_source_destroy(limit);
            g_source_unref(limit);
        }
        drop_request();
        for (GUri* icon : icons) g_uri_unref(icon);
        if (uri != nullptr) g_uri_unref(uri);
    }
};

namespace {

// Travels with an asynchronous call. The weak pointer tells whether the job still exists; the
// ticket's own reference keeps the cancellable alive, so its address cannot be reused by a later
// request and comparing pointers is enough.
struct Ticket {
    std::weak_ptr<SiteIconFetcher::Job> job;
    GCancellable* cancellable;  // identifies the request the answer belongs to
};

std::string seconds_text(std::chrono::milliseconds limit) {
    return std::to_string((limit.count() + 999) / 1000) + " s";
}

}  // namespace

SiteIconFetcher::SiteIconFetcher(SiteIconOptions options) : options_(std::move(options)) {
    // Rounded up to whole seconds, 1500 ms giving 2, so it is not shorter than the job's timer,
    // which keeps the milliseconds.
    const guint seconds = static_cast<guint>((options_.limit.count() + 999) / 1000);
    session_ = new_plain_session(options_.user_agent, seconds);
}

SiteIconFetcher::~SiteIconFetcher() {
    // The jobs go first: callbacks still to come then find no job and only release what they were
    // handed. Jobs dropped this way do not call done.
    jobs_.clear();
    soup_session_abort(session_.get());
}

void SiteIconFetcher::fetch(const std::string& url, Done done) {
    auto job = std::make_shared<Job>();
    job->fetcher = this;
    job->id = next_id_++;
    job->done = std::move(done);
    job->uri = request_uri(url);
    jobs_.emplace(job->id, job);
    if (job->uri == nullptr) {
        // Answered from the main loop like every other outcome.
        GSource* idle = g_idle_source_new();
        g_source_set_callback(
            idle,
            [](gpointer data) -> gboolean {
                auto* ticket = static_cast<Ticket*>(data);
                if (auto alive = ticket->job.lock()) {
                    alive->fetcher->finish(*alive, Result<std::string>::fail(tr(site_icon_bad_address_text)));
                }
                return G_SOURCE_REMOVE;
            },
            new Ticket{job, nullptr}, [](gpointer data) { delete static_cast<Ticket*>(data); });
        g_source_attach(idle, g_main_context_get_thread_default());
        g_source_unref(idle);
        return;
    }
    job->origin = *origin_of(job->uri);
    // One timer spans the whole fetch: page, redirects and icons share the same limit.
    job->limit = g_timeout_source_new(static_cast<guint>(options_.limit.count()));
    g_source_set_callback(
        job->limit,
        [](gpointer data) -> gboolean {
            auto* job = static_cast<Job*>(data);
            // Only marks and cancels. The cancelled call then ends in on_sent or on_read, which
            // reports the timeout through page_done or icon_done.
            job->timed_out = true;
            if (job->cancellable != nullptr) g_cancellable_cancel(job->cancellable);
            return G_SOURCE_REMOVE;
        },
        job.get(), nullptr);
    g_source_attach(job->limit, g_main_context_get_thread_default());
    request(*job);
}

void SiteIconFetcher::request(Job& job) {
    job.drop_request();
    job.body.clear();
    job.cancellable = g_cancellable_new();
    job.message = soup_message_new_from_uri(SOUP_METHOD_GET, job.uri);
    // Redirects are followed here, to stay on the address's own scheme, host and port.
    soup_message_add_flags(job.message, SOUP_MESSAGE_NO_REDIRECT);
    soup_session_send_async(session_.get(), job.message, G_PRIORITY_DEFAULT, job.cancellable, on_sent,
                            new Ticket{jobs_.at(job.id), G_CANCELLABLE(g_object_ref(job.cancellable))});
}

void SiteIconFetcher::on_sent(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
    GError* error = nullptr;
    // The finish call comes before the job is looked at, because a stream or error handed over
    // must be released even when the job is gone.
    GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
    std::shared_ptr<Job> job = ticket->job.lock();
    const bool current = job && job->cancellable == ticket->cancellable;
    g_object_unref(ticket->cancellable);
    if (!current) {
        if (stream != nullptr) g_object_unref(stream);
        g_clear_error(&error);
        return;
    }
    SiteIconFetcher& fetcher = *job->fetcher;
    if (stream == nullptr) {
        // timed_out is asked first, as the timer ends a request by cancelling it and the error
        // would otherwise speak of a cancellation.
        job->error = job->timed_out || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)
                         ? tr("Nessuna risposta entro {}", seconds_text(fetcher.options_.limit))
                         : probe_error_text(error);
        g_clear_error(&error);
        // A failed page is not the end: page_done goes on to /favicon.ico unless time has run out.
        job->page ? fetcher.page_done(*job, false) : fetcher.icon_done(*job, false);
        return;
    }
    job->stream = stream;
    const auto status = soup_message_get_status(job->message);
    SoupMessageHeaders* headers = soup_message_get_response_headers(job->message);
    if (SOUP_STATUS_IS_REDIRECTION(status)) {
        const char* location = soup_message_headers_get_one(headers, "Location");
        GUri* next = location != nullptr ? resolve(job->uri, location) : nullptr;
        // Scheme counts as well, so a redirect from http to https is refused. A missing or
        // unusable Location gives null and takes the same way out.
        if (next != nullptr && origin_of(next) == job->origin && job->redirects < fetcher.options_.max_redirects) {
            g_uri_unref(job->uri);
            job->uri = next;
            job->redirects += 1;
            fetcher.request(*job);
            return;
        }
        if (next != nullptr) g_uri_unref(next);
        job->error = tr(site_icon_redirect_text);
        job->page ? fetcher.page_done(*job, false) : fetcher.icon_done(*job, false);
        return;
    }
    if (!SOUP_STATUS_IS_SUCCESSFUL(status)) {
        job->error = tr("Il sito ha risposto HTTP {}", std::to_string(status));
        job->page ? fetcher.page_done(*job, false) : fetcher.icon_done(*job, false);
        return;
    }
    const goffset length = soup_message_headers_get_content_length(headers);
    // An icon must arrive whole, so a declared length above the limit ends it before reading; the
    // page is exempt because its beginning is enough. An undeclared length is caught by the count
    // in on_read.
    if (!job->page && length > static_cast<goffset>(fetcher.options_.max_bytes)) {
        job->error = tr(site_icon_too_large_text);
        fetcher.icon_done(*job, false);
        return;
    }
    fetcher.read_more(*job);
}

void SiteIconFetcher::read_more(Job& job) {
    g_input_stream_read_bytes_async(job.stream, kChunk, G_PRIORITY_DEFAULT, job.cancellable, on_read,
                                    new Ticket{jobs_.at(job.id), G_CANCELLABLE(g_object_ref(job.cancellable))});
}

void SiteIconFetcher::on_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
    GError* error = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    std::shared_ptr<Job> job = ticket->job.lock();
    const bool current = job && job->cancellable == ticket->cancellable;
    g_object_unref(ticket->cancellable);
    if (!current) {
        if (bytes != nullptr) g_bytes_unref(bytes);
        g_clear_error(&error);
        return;
    }
    SiteIconFetcher& fetcher = *job->fetcher;
    if (bytes == nullptr) {
        job->error = job->timed_out ? tr("Nessuna risposta entro {}", seconds_text(fetcher.options_.limit))
                                    : probe_error_text(error);
        g_clear_error(&error);
        // A page cut short still declares what arrived of it.
        job->page && !job->timed_out ? fetcher.page_done(*job, true)
        : job->page                  ? fetcher.page_done(*job, false)
                                     : fetcher.icon_done(*job, false);
        return;
    }
    gsize size = 0;
    const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // Room for one byte past the limit tells a body of exactly max_bytes from a longer one. A full
    // body returns below, so before each read the size is at most max_bytes and the subtraction
    // cannot wrap.
    const std::size_t room = fetcher.options_.max_bytes + 1 - job->body.size();
    job->body.append(chunk, std::min<std::size_t>(size, room));
    g_bytes_unref(bytes);
    const bool full = job->body.size() > fetcher.options_.max_bytes;
    if (size == 0 || full) {
        if (job->page) {
            if (full) job->body.resize(fetcher.options_.max_bytes);
            fetcher.page_done(*job, true);
        } else if (full) {
            job->error = tr(site_icon_too_large_text);
            fetcher.icon_done(*job, false);
        } else {
            fetcher.icon_done(*job, true);
        }
        return;
    }
    fetcher.read_more(*job);
}

void SiteIconFetcher::page_done(Job& job, bool ok) {
    if (job.timed_out) {
        finish(job, Result<std::string>::fail(job.error));
        return;
    }
    job.page = false;
    std::vector<GUri*> icons;
    // Takes ownership of icon: it is either kept in the list or released.
    const auto add = [&](GUri* icon) {
        if (icon == nullptr) return;
        g_autofree gchar* text = g_uri_to_string(icon);
        const bool taken = std::any_of(icons.begin(), icons.end(), [&](GUri* other) {
            g_autofree gchar* other_text = g_uri_to_string(other);
            return g_strcmp0(text, other_text) == 0;
        });
        // Never anything but the address's own site.
        if (taken || origin_of(icon) != job.origin) {
            g_uri_unref(icon);
            return;
        }
        icons.push_back(icon);
    };
    if (ok) {
        for (const auto& href : declared_icons(job.body)) {
            // Counts icons accepted by add, so duplicates and links to other origins use up no
            // place.
            if (icons.size() == kMostDeclared) break;
            // job.uri is the address after redirects, so relative links resolve against the page
            // that was read.
            add(resolve(job.uri, href));
        }
    }
    add(resolve(job.uri, "/favicon.ico"));
    job.icons = std::move(icons);
    // Replaces an error from the page; each icon that fails overwrites it in turn, so the caller
    // gets the reason of the last one.
    job.error = tr(site_icon_not_found_text);
    try_next_icon(job);
}

void SiteIconFetcher::try_next_icon(Job& job) {
    if (job.icons.empty() || job.timed_out) {
        finish(job, Result<std::string>::fail(job.error));
        return;
    }
    // Ownership moves from the list to job.uri: the old address is released, and the erased entry
    // is not.
    g_uri_unref(job.uri);
    job.uri = job.icons.front();
    job.icons.erase(job.icons.begin());
    job.redirects = 0;
    request(job);
}

void SiteIconFetcher::icon_done(Job& job, bool ok) {
    if (ok) {
        // ok means the whole body arrived, not that it is an image: an HTML page sent with status
        // 200 gives no type and the next icon is tried.
        const std::string_view type = icon_media_type(job.body);
        if (!type.empty()) {
            std::string url = "data:";
            url += type;
            url += ";base64,";
            g_autofree gchar* encoded =
                g_base64_encode(reinterpret_cast<const guchar*>(job.body.data()), job.body.size());
            url += encoded;
            finish(job, Result<std::string>::ok(std::move(url)));
            return;
        }
        job.error = tr(site_icon_not_image_text);
    }
    try_next_icon(job);
}

void SiteIconFetcher::finish(Job& job, Result<std::string> result) {
    // done is moved out and called last, after the job has left jobs_ and its request is dropped,
    // so it can start another fetch. Callers must return straight away, since request and
    // read_more look the job up with at().
    Done done = std::move(job.done);
    const auto keep = jobs_.at(job.id);  // the job outlives its entry until this returns
    jobs_.erase(job.id);
    keep->drop_request();
    if (done) done(std::move(result));
}

}  // namespace quenzar
