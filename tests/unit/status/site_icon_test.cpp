// Site icons fetched from servers this test starts on 127.0.0.1: the declared icon, the
// /favicon.ico fallback, and each reason an answer is not taken. Every wait is bounded.

#include "status/site_icon.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/loopback.hpp"

// The tables name only the fields of an answer that differ from a plain 200.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quenzar {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAgent = "Quenzar-Dashboard/9.8.7";
// The PNG signature followed by padding: enough to be recognised by its first bytes, though no
// image that could be drawn.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(24, 'p');
// The length has to be given: the header holds zero bytes, and a plain literal would end at the
// first one, leaving an empty string.
const std::string kIco = std::string("\0\0\1\0\1\0", 6) + std::string(16, 'i');

struct Request {
    std::string path;
    std::string agent;
    bool authorization = false;
};

// hold wins over all the other fields: a held path sends neither status nor body.
struct Answer {
    int status = 200;
    std::string type = "text/html";
    std::string body;
    std::string location;
    bool chunked = false;
    bool hold = false;  // never answered
};

// A SoupServer on 127.0.0.1 answering each path from a table; 404 for the rest.
class IconServer {
public:
    explicit IconServer(std::map<std::string, Answer> answers) : answers_(std::move(answers)) {
        server_ = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(server_, nullptr, &IconServer::handle, this, nullptr);
        port_ = testing::listen_on_loopback(server_);
    }
    // Held messages each carry a reference taken in handle, which is given back here before the
    // server goes.
    ~IconServer() {
        for (auto* message : held_) g_object_unref(message);
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
    // The user text goes in front of the host as it stands and so needs its own @, as in
    // me:secret@.
    std::string url(const std::string& path, const std::string& user = "") const {
        return "http://" + user + "127.0.0.1:" + std::to_string(port_) + path;
    }
    const std::vector<Request>& requests() const { return requests_; }
    std::vector<std::string> paths() const {
        std::vector<std::string> paths;
        for (const auto& request : requests_) paths.push_back(request.path);
        return paths;
    }
    std::map<std::string, Answer>& answers() { return answers_; }

private:
    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
        auto* self = static_cast<IconServer*>(data);
        SoupMessageHeaders* request = soup_server_message_get_request_headers(message);
        const char* agent = soup_message_headers_get_one(request, "User-Agent");
        // Recorded before the path is looked up, so requests that end in 404 or are held count
        // too. A missing User-Agent becomes an empty string, since a std::string can't be built
        // from null.
        self->requests_.push_back(Request{path, agent != nullptr ? agent : "",
                                          soup_message_headers_get_one(request, "Authorization") != nullptr});
        const auto found = self->answers_.find(path);
        if (found == self->answers_.end()) {
            soup_server_message_set_status(message, 404, nullptr);
            return;
        }
        const Answer& answer = found->second;
        if (answer.hold) {
            // Pausing stops libsoup from sending when the handler returns; the extra reference
            // keeps the message alive until the destructor.
            soup_server_message_pause(message);
            self->held_.push_back(SOUP_SERVER_MESSAGE(g_object_ref(message)));
            return;
        }
        SoupMessageHeaders* response = soup_server_message_get_response_headers(message);
        if (!answer.location.empty()) soup_message_headers_append(response, "Location", answer.location.c_str());
        soup_server_message_set_status(message, static_cast<guint>(answer.status), nullptr);
        // Chunked encoding announces no length, so the client learns the size only as data
        // arrives. The 300 KiB body with its 32 byte PNG start is 307232 bytes, added in 75 full
        // pieces of 4096 and a last one of 32.
        if (answer.chunked) {
            soup_message_headers_set_encoding(response, SOUP_ENCODING_CHUNKED);
            soup_message_headers_set_content_type(response, answer.type.c_str(), nullptr);
            SoupMessageBody* body = soup_server_message_get_response_body(message);
            for (std::size_t at = 0; at < answer.body.size(); at += 4096) {
                const std::string piece = answer.body.substr(at, 4096);
                soup_message_body_append(body, SOUP_MEMORY_COPY, piece.data(), piece.size());
            }
            // Marks the end of the body; without it the client would keep waiting for more.
            soup_message_body_complete(body);
        } else {
            soup_server_message_set_response(message, answer.type.c_str(), SOUP_MEMORY_COPY, answer.body.data(),
                                             answer.body.size());
        }
    }

    SoupServer* server_ = nullptr;
    int port_ = 0;
    std::map<std::string, Answer> answers_;
    std::vector<Request> requests_;
    std::vector<SoupServerMessage*> held_;
};

// Runs the default main context until the fetch answers; fails after `limit`.
Result<std::string> fetch(SiteIconFetcher& fetcher, const std::string& url, std::chrono::seconds limit = 20s) {
    std::optional<Result<std::string>> outcome;
    fetcher.fetch(url, [&](Result<std::string> result) { outcome.emplace(std::move(result)); });
    const gint64 end = g_get_monotonic_time() + std::chrono::microseconds(limit).count();
    while (!outcome && g_get_monotonic_time() < end) {
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    if (!outcome) {
        // ADD_FAILURE marks the test as failed yet lets the function return a value, which an
        // ASSERT can't do here.
        ADD_FAILURE() << "no answer for " << url;
        return Result<std::string>::fail("no answer");
    }
    return std::move(*outcome);
}

// The 5 s default is well below the 20 s that fetch waits, so the fetcher's own limit ends a stuck
// request first.
SiteIconOptions options(std::chrono::milliseconds limit = 5000ms) {
    SiteIconOptions options;
    options.user_agent = kAgent;
    options.limit = limit;
    return options;
}

std::string data_url(const std::string& type, const std::string& bytes) {
    // g_autofree releases the GLib buffer on return, after its text has been copied into the
    // result.
    g_autofree gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    return "data:" + type + ";base64," + encoded;
}

std::string page_with(const std::string& head) {
    return "<!doctype html><html><head><title>Casa</title>" + head + "</head><body>ciao</body></html>";
}

TEST(SiteIconFetcher, TakesTheDeclaredIconWithoutCredentials) {
    // The first link has no size, the second declares 64x64 and wins although it comes later. Its
    // upper-case tag, two-word rel and escaped ampersand must be understood, and the relative href
    // is joined to /app/ to give /app/static/logo.png.
    IconServer site({
        {"/app/", Answer{.body = page_with(R"(<link rel="icon" href="/favicon.ico">)"
                                           R"(<LINK REL="shortcut icon" type="image/png" sizes="64x64" )"
                                           R"(href="static/logo.png?v=1&amp;x=2">)")}},
        {"/app/static/logo.png", Answer{.type = "image/png", .body = kPng}},
        {"/favicon.ico", Answer{.type = "image/x-icon", .body = kIco}},
    });
    SiteIconFetcher fetcher(options());
    // The URL carries a user part on purpose: the loop below proves that no request sends it on as
    // Authorization.
    const auto icon = fetch(fetcher, site.url("/app/#top", "me:secret@"));
    ASSERT_TRUE(icon) << icon.error();
    EXPECT_EQ(icon.value(), data_url("image/png", kPng));
    // The declared 64 px PNG first; the favicon is never needed.
    EXPECT_EQ(site.paths(), (std::vector<std::string>{"/app/", "/app/static/logo.png"}));
    for (const auto& request : site.requests()) {
        EXPECT_EQ(request.agent, kAgent);
        EXPECT_FALSE(request.authorization);
    }
    EXPECT_EQ(fetcher.running(), 0u);
}

TEST(SiteIconFetcher, EachReasonAnAnswerIsOrIsNotTaken) {
    // Declared before the table, which needs its port. It offers a good page and icon, so a fetch
    // that strayed there would succeed and be noticed.
    IconServer elsewhere(
        {{"/favicon.ico", Answer{.type = "image/png", .body = kPng}}, {"/", Answer{.body = page_with("")}}});
    const std::string other = elsewhere.url("/favicon.ico");
    // Appended to a valid PNG start, so size is the one reason to refuse it, sent with a length or
    // in chunks.
    const std::string big(300 * 1024, 'x');
    // The loop picks the check by whether icon is empty. A page without a usable icon leads to
    // /favicon.ico, so the error can be that of the second try: in the last row the page answers
    // 200, the icon on the other port is skipped, and the 404 comes from /favicon.ico.
    const struct {
        const char* name;
        std::map<std::string, Answer> answers;
        std::string icon;   // the data URL expected, or
        std::string error;  // the refusal
    } cases[] = {
        {"no declared icon: /favicon.ico",
         {{"/", Answer{.body = page_with("")}}, {"/favicon.ico", Answer{.type = "image/x-icon", .body = kIco}}},
         data_url("image/x-icon", kIco),
         ""},
        {"a declared icon that fails: /favicon.ico",
         {{"/", Answer{.body = page_with(R"(<link rel=icon href=/gone.png>)")}},
          {"/favicon.ico", Answer{.type = "image/x-icon", .body = kIco}}},
         data_url("image/x-icon", kIco),
         ""},
        {"a page that is not there: /favicon.ico",
         {{"/favicon.ico", Answer{.type = "image/x-icon", .body = kIco}}},
         data_url("image/x-icon", kIco),
         ""},
        {"a redirect on the same site is followed",
         {{"/", Answer{.status = 302, .location = "/home"}},
          {"/home", Answer{.body = page_with(R"(<link rel="apple-touch-icon" href="touch.png">)")}},
          {"/touch.png", Answer{.status = 301, .location = "/img/touch.png"}},
          {"/img/touch.png", Answer{.type = "image/png", .body = kPng}}},
         data_url("image/png", kPng),
         ""},
        {"a plain SVG is kept as it is",
         {{"/", Answer{.body = page_with(R"(<link rel="icon" href="/i.svg">)")}},
          {"/i.svg", Answer{.type = "image/svg+xml", .body = R"(<svg xmlns="http://www.w3.org/2000/svg"/>)"}}},
         data_url("image/svg+xml", R"(<svg xmlns="http://www.w3.org/2000/svg"/>)"),
         ""},
        {"too large, announced",
         {{"/favicon.ico", Answer{.type = "image/png", .body = kPng + big}}},
         "",
         site_icon_too_large_text},
        {"too large, chunked",
         {{"/favicon.ico", Answer{.type = "image/png", .body = kPng + big, .chunked = true}}},
         "",
         site_icon_too_large_text},
        {"not an image",
         {{"/favicon.ico", Answer{.type = "image/x-icon", .body = page_with("")}}},
         "",
         site_icon_not_image_text},
        {"an SVG with a script",
         {{"/favicon.ico", Answer{.type = "image/svg+xml", .body = "<svg><script>alert(1)</script></svg>"}}},
         "",
         site_icon_not_image_text},
        {"nothing at all", {}, "", "Il sito ha risposto HTTP 404"},
        {"a redirect to another port is not followed",
         {{"/", Answer{.status = 302, .location = elsewhere.url("/")}},
          {"/favicon.ico", Answer{.status = 301, .location = other}}},
         "",
         site_icon_redirect_text},
        {"an icon on another port is not fetched",
         {{"/", Answer{.body = page_with(R"(<link rel="icon" href=")" + other + R"(">)")}}},
         "",
         "Il sito ha risposto HTTP 404"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        IconServer site(test.answers);
        SiteIconFetcher fetcher(options());
        const auto icon = fetch(fetcher, site.url("/"));
        if (!test.icon.empty()) {
            ASSERT_TRUE(icon) << icon.error();
            EXPECT_EQ(icon.value(), test.icon);
        } else {
            ASSERT_FALSE(icon);
            EXPECT_EQ(icon.error(), test.error);
        }
    }
    // Checked after the loop, so it covers the redirect row and the foreign icon alike.
    EXPECT_TRUE(elsewhere.requests().empty()) << "another port was contacted";
}

TEST(SiteIconFetcher, GivesUpAtTheLimit) {
    // Both paths hang, so nothing but the limit can end the fetch.
    IconServer site({{"/", Answer{.hold = true}}, {"/favicon.ico", Answer{.hold = true}}});
    SiteIconFetcher fetcher(options(300ms));
    const gint64 started = g_get_monotonic_time();
    const auto icon = fetch(fetcher, site.url("/"));
    ASSERT_FALSE(icon);
    // The text counts whole seconds, so 300 ms reads as 1 s.
    EXPECT_EQ(icon.error(), "Nessuna risposta entro 1 s");
    // The bound is 3 s in microseconds: ten times the limit, which leaves room on a slow machine,
    // but far from the 20 s of fetch.
    EXPECT_LT(g_get_monotonic_time() - started, 3'000'000) << "the limit did not stop the fetch";
    // The page was still silent at the limit: no icon was asked for after it.
    EXPECT_EQ(site.paths(), std::vector<std::string>{"/"});
}

TEST(SiteIconFetcher, RefusesWhatIsNotAWebAddress) {
    // One fetcher serves all four, so a refusal must leave it able to answer the next.
    SiteIconFetcher fetcher(options());
    for (const char* url : {"ftp://127.0.0.1/", "file:///etc/passwd", "not an address", "http://"}) {
        SCOPED_TRACE(url);
        const auto icon = fetch(fetcher, url);
        ASSERT_FALSE(icon);
        EXPECT_EQ(icon.error(), site_icon_bad_address_text);
    }
}

TEST(SiteIconFetcher, AFetcherGoneFirstAnswersNothing) {
    IconServer site({{"/", Answer{.hold = true}}});
    bool answered = false;
    {
        // The fetcher is destroyed with its fetch unanswered, since the page is held. The turns
        // inside the block let the request start, and those after it would run a callback left
        // behind.
        SiteIconFetcher fetcher(options());
        fetcher.fetch(site.url("/"), [&](Result<std::string>) { answered = true; });
        for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
    }
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_FALSE(answered);
}

TEST(IconMediaType, ImagesByTheirBytes) {
    // An empty type means refused. An SVG passes with a byte order mark, an XML line and a comment
    // before its root, but not with an event attribute, a javascript: link, a doctype with
    // entities or foreignObject. The root has to be svg itself, so svgx and an svg inside html
    // fail. Strings with zero bytes give their length.
    const struct {
        std::string bytes;
        std::string_view type;
    } cases[] = {
        {kPng, "image/png"},
        {kIco, "image/x-icon"},
        {std::string("\0\0\1\0\0\0", 6), ""},  // an icon directory with no icon
        {"\xFF\xD8\xFF\xE0rest", "image/jpeg"},
        {"GIF89a....", "image/gif"},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- logo -->\n<svg width=\"32\"></svg>", "image/svg+xml"},
        {"<svg onload=\"alert(1)\"></svg>", ""},
        {"<svg><a href=\"javascript:alert(1)\"/></svg>", ""},
        {"<!DOCTYPE svg [<!ENTITY x \"y\">]><svg/>", ""},
        {"<svg><foreignObject><div/></foreignObject></svg>", ""},
        {"<svgx/>", ""},
        {"<html><svg/></html>", ""},
        {"", ""},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(icon_media_type(test.bytes), test.type) << test.bytes;
    }
}

TEST(DeclaredIcons, BetterOnesFirst) {
    // Larger declared sizes come first, 180 before 48 before 16, with the SVG between 180 and 48
    // and the icon without a size ahead of 16. The stylesheet, the mask icon, the linkrel tag and
    // the link without href are left out.
    const std::string html = page_with(R"(<link rel="stylesheet" href="/s.css">)"
                                       R"(<link rel="mask-icon" href="/mask.svg">)"
                                       R"(<link rel="icon" sizes="16x16" href="/16.png">)"
                                       R"(<link rel='icon' href='/plain.ico'>)"
                                       R"(<link rel="icon" type="image/jpeg" sizes="48x48" href="/48.jpg">)"
                                       R"(<link rel="apple-touch-icon" sizes="180x180" href="/touch.png">)"
                                       R"(<link href="/logo.svg" rel="icon">)"
                                       R"(<linkrel="icon" href="/not-a-link.png">)"
                                       R"(<link rel="icon">)");
    EXPECT_EQ(declared_icons(html),
              (std::vector<std::string>{"/touch.png", "/logo.svg", "/48.jpg", "/plain.ico", "/16.png"}));
}

}  // namespace
}  // namespace quenzar
