#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/glib_ptr.hpp"
#include "common/result.hpp"
#include "common/translation.hpp"

typedef struct _SoupSession SoupSession;

namespace quenzar {

struct SiteIconOptions {
    std::string user_agent;
    // The whole fetch: the page, its redirects and every icon tried.
    std::chrono::milliseconds limit{5000};
    // Bytes of one icon; an answer with more is refused. The page is read up to as many and what
    // follows is left unread (the icons are declared in its head).
    std::size_t max_bytes = 256 * 1024;
    int max_redirects = 5;
};

inline constexpr const char* site_icon_not_found_text = translatable("Nessuna icona trovata per il sito");
inline constexpr const char* site_icon_too_large_text = translatable("L'icona del sito supera i 256 KB");
inline constexpr const char* site_icon_not_image_text = translatable("La risposta del sito non è un'immagine");
inline constexpr const char* site_icon_redirect_text =
    translatable("Reindirizzamento verso un altro indirizzo non seguito");
inline constexpr const char* site_icon_bad_address_text = translatable("Indirizzo non valido");

// A web tile's own icon, fetched with libsoup on the thread-default main context: the icons the
// page at the address declares (<link rel="icon">, "shortcut icon", "apple-touch-icon", the
// better ones first), then /favicon.ico. Only the address's own scheme, host and port are ever
// contacted (redirects elsewhere are not followed, icons elsewhere not fetched); no cookies, no
// credentials (a user and password in the address are left out). Answers with a data URL of an
// image (PNG, ICO, JPEG, GIF, WEBP or an SVG without scripts) or the reason there is none.
class SiteIconFetcher {
public:
    using Done = std::function<void(Result<std::string>)>;

    explicit SiteIconFetcher(SiteIconOptions options);
    ~SiteIconFetcher();
    SiteIconFetcher(const SiteIconFetcher&) = delete;
    SiteIconFetcher& operator=(const SiteIconFetcher&) = delete;

    // `done` is called once, from the main context, never from within this call; it is not
    // called at all when the fetcher goes first.
    void fetch(const std::string& url, Done done);

    std::size_t running() const { return jobs_.size(); }

    struct Job;

private:
    void request(Job& job);
    void page_done(Job& job, bool ok);
    void try_next_icon(Job& job);
    void icon_done(Job& job, bool ok);
    void read_more(Job& job);
    void finish(Job& job, Result<std::string> result);
    static void on_sent(GObject* source, GAsyncResult* result, gpointer data);
    static void on_read(GObject* source, GAsyncResult* result, gpointer data);

    SiteIconOptions options_;
    GObjectPtr<SoupSession> session_;
    unsigned long next_id_ = 1;
    std::map<unsigned long, std::shared_ptr<Job>> jobs_;
};

// The media type of an icon's bytes, from what they hold, or empty when they are not an image
// the page may show as a tile's icon. An SVG with scripts, event handlers or entities is refused.
std::string_view icon_media_type(std::string_view bytes);

// The icon addresses `html` declares, as written (relative ones unresolved), best first.
std::vector<std::string> declared_icons(std::string_view html);

}  // namespace quenzar
