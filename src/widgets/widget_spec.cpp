/*
 * Turns a tile's JSON widget settings into a WidgetSpec, the request to send and the values to
 * pick from the answer, or into an error text to show. widget_spec() is the way in: it sends the
 * type "customapi" to custom_spec(), which reads the whole request from the settings, and other
 * types to preset_spec(), which fills in a row of the built-in table. Both work out the web origin
 * of the request first, because resolve() hands out a stored secret only for the origin it was
 * saved with. Nothing is sent from here. The last two functions list the presets as JSON and
 * gather the secret ids that a set of items refers to.
 */
#include "widgets/widget_spec.hpp"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "common/translation.hpp"

namespace quenzar {

namespace {

using nlohmann::json;

// These texts are only marked for translation here; tr() is applied where the error is returned.
constexpr const char* kMissingSecret = translatable("Widget: chiave non trovata nel portachiavi");
constexpr const char* kMissingKey = translatable("Widget: manca la chiave");
constexpr const char* kBadAddress = translatable("Widget: indirizzo non valido");
constexpr const char* kForeignSecret = translatable("Widget: la chiave è stata salvata per un altro indirizzo");

// Decides which values preset_spec() insists on and which names credential_names() reports.
// user_password and user_key pass the same check, since a lone secret is copied to both names
// before it.
enum class Credentials { key, user_password, user_key, optional_user_password };

// One value shown by a preset. preset_spec() parses `field` into a path, puts `label` through tr()
// and hands format, scale and suffix on unchanged, with an empty prefix.
struct PresetValue {
    const char* field;
    const char* label;
    ValueFormat format;
    double scale = 1;
    const char* suffix = "";
};

// A request made with POST to obtain a session. `path` is added to the service's base as it is,
// without placeholders, while `body` is expanded with an encoding chosen by `content_type`. An
// empty `token_field` means there is no token to read, and `token_header` is then ignored; in the
// table one login relies on a cookie and the other on a token.
struct PresetLogin {
    const char* path;
    const char* body;
    const char* content_type;
    const char* cookie = "";
    const char* token_field = "";
    const char* token_header = "";
};

// A service's API as its documentation describes it: the address is the tile's own, the path
// is added to it. `{key}`, `{user}` and `{password}` are the credentials.
struct Preset {
    const char* type;
    const char* name;
    Credentials credentials;
    // Expanded with percent-encoded values, so it may carry a query that holds a credential.
    const char* path;
    // Header values are expanded with the credentials verbatim, without any encoding.
    std::vector<std::pair<const char*, const char*>> headers;
    std::vector<PresetValue> values;
    const char* method = "GET";
    // Copied into the request unexpanded: a placeholder written here would be sent literally.
    const char* body = "";
    const char* content_type = "";
    // Adds an Authorization header only when the widget names a user, so it can be set on a preset
    // whose login is optional.
    bool basic_auth = false;
    std::optional<PresetLogin> login = std::nullopt;
    const char* session_header = "";
    // A path the tile's address often ends with that the API does not live under.
    const char* drop_suffix = "";
};

// The table is built on the first call and never changes afterwards, so pointers to its rows stay
// good until the program ends. The designated initializers must follow the order in which Preset
// declares its fields, or the code does not compile.
const std::vector<Preset>& presets() {
    using F = ValueFormat;
    static const std::vector<Preset> table = {
        {.type = "pihole",
         .name = "Pi-hole",
         .credentials = Credentials::key,
         .path = "/api/stats/summary",
         .headers = {},
         .values = {{"queries.total", translatable("Richieste"), F::number},
                    {"queries.blocked", translatable("Bloccate"), F::number},
                    {"queries.percent_blocked", translatable("Bloccate %"), F::percent},
                    {"gravity.domains_being_blocked", translatable("Domini in lista"), F::number}},
         .login = PresetLogin{.path = "/api/auth",
                              .body = R"({"password":"{password}"})",
                              .content_type = "application/json",
                              .token_field = "session.sid",
                              .token_header = "X-FTL-SID"},
         .drop_suffix = "/admin"},
        {.type = "adguard",
         .name = "AdGuard Home",
         .credentials = Credentials::user_password,
         .path = "/control/stats",
         .headers = {},
         .values = {{"num_dns_queries", translatable("Richieste"), F::number},
                    {"num_blocked_filtering", translatable("Bloccate"), F::number},
                    {"avg_processing_time", translatable("Tempo medio"), F::number, 1000, " ms"}},
         .basic_auth = true},
        {.type = "jellyfin",
         .name = "Jellyfin",
         .credentials = Credentials::key,
         .path = "/Items/Counts",
         .headers = {{"X-Emby-Token", "{key}"}},
         .values = {{"MovieCount", translatable("Film"), F::number},
                    {"SeriesCount", translatable("Serie"), F::number},
                    {"EpisodeCount", translatable("Episodi"), F::number},
                    {"SongCount", translatable("Brani"), F::number}}},
        {.type = "emby",
         .name = "Emby",
         .credentials = Credentials::key,
         .path = "/emby/Items/Counts",
         .headers = {{"X-Emby-Token", "{key}"}},
         .values = {{"MovieCount", translatable("Film"), F::number},
                    {"SeriesCount", translatable("Serie"), F::number},
                    {"EpisodeCount", translatable("Episodi"), F::number},
                    {"SongCount", translatable("Brani"), F::number}}},
        {.type = "plex",
         .name = "Plex",
         .credentials = Credentials::key,
         .path = "/status/sessions",
         .headers = {{"X-Plex-Token", "{key}"}, {"Accept", "application/json"}},
         .values = {{"MediaContainer.size", translatable("In riproduzione"), F::number}}},
        {.type = "sonarr",
         .name = "Sonarr",
         .credentials = Credentials::key,
         .path = "/api/v3/queue/status",
         .headers = {{"X-Api-Key", "{key}"}},
         .values = {{"totalCount", translatable("In coda"), F::number},
                    {"unknownCount", translatable("Sconosciuti"), F::number},
                    {"errors", translatable("Errori"), F::text},
                    {"warnings", translatable("Avvisi"), F::text}}},
        {.type = "radarr",
         .name = "Radarr",
         .credentials = Credentials::key,
         .path = "/api/v3/queue/status",
         .headers = {{"X-Api-Key", "{key}"}},
         .values = {{"totalCount", translatable("In coda"), F::number},
                    {"unknownCount", translatable("Sconosciuti"), F::number},
                    {"errors", translatable("Errori"), F::text},
                    {"warnings", translatable("Avvisi"), F::text}}},
        {.type = "lidarr",
         .name = "Lidarr",
         .credentials = Credentials::key,
         .path = "/api/v1/queue/status",
         .headers = {{"X-Api-Key", "{key}"}},
         .values = {{"totalCount", translatable("In coda"), F::number},
                    {"errors", translatable("Errori"), F::text},
                    {"warnings", translatable("Avvisi"), F::text}}},
        {.type = "qbittorrent",
         .name = "qBittorrent",
         .credentials = Credentials::user_password,
         .path = "/api/v2/transfer/info",
         .headers = {},
         .values = {{"dl_info_speed", translatable("Download"), F::bitrate, 8},
                    {"up_info_speed", translatable("Upload"), F::bitrate, 8},
                    {"dl_info_data", translatable("Scaricati"), F::bytes}},
         .login = PresetLogin{.path = "/api/v2/auth/login",
                              .body = "username={user}&password={password}",
                              .content_type = "application/x-www-form-urlencoded",
                              .cookie = "SID"}},
        {.type = "transmission",
         .name = "Transmission",
         .credentials = Credentials::optional_user_password,
         .path = "/transmission/rpc",
         .headers = {},
         .values = {{"arguments.downloadSpeed", translatable("Download"), F::bitrate, 8},
                    {"arguments.uploadSpeed", translatable("Upload"), F::bitrate, 8},
                    {"arguments.activeTorrentCount", translatable("Attivi"), F::number},
                    {"arguments.torrentCount", translatable("Torrent"), F::number}},
         .method = "POST",
         .body = R"({"method":"session-stats"})",
         .content_type = "application/json",
         .basic_auth = true,
         .session_header = "X-Transmission-Session-Id",
         .drop_suffix = "/transmission/web"},
        {.type = "proxmox",
         .name = "Proxmox VE",
         .credentials = Credentials::user_key,
         .path = "/api2/json/nodes",
         .headers = {{"Authorization", "PVEAPIToken={user}={key}"}},
         .values = {{"data.0.cpu", translatable("CPU"), F::percent, 100},
                    {"data.0.mem", translatable("Memoria"), F::bytes},
                    {"data.0.uptime", translatable("Attivo da"), F::duration}}},
        {.type = "homeassistant",
         .name = "Home Assistant",
         .credentials = Credentials::key,
         .path = "/api/config",
         .headers = {{"Authorization", "Bearer {key}"}},
         .values = {{"location_name", translatable("Casa"), F::text},
                    {"version", translatable("Versione"), F::text},
                    {"state", translatable("Stato"), F::text}}},
        {.type = "nextcloud",
         .name = "Nextcloud",
         .credentials = Credentials::key,
         .path = "/ocs/v2.php/apps/serverinfo/api/v1/info?format=json",
         .headers = {{"NC-Token", "{key}"}, {"OCS-APIRequest", "true"}},
         .values = {{"ocs.data.nextcloud.system.freespace", translatable("Spazio libero"), F::bytes},
                    {"ocs.data.activeUsers.last24hours", translatable("Attivi in 24 h"), F::number},
                    {"ocs.data.nextcloud.storage.num_files", translatable("File"), F::number}}},
        {.type = "immich",
         .name = "Immich",
         .credentials = Credentials::key,
         .path = "/api/server/statistics",
         .headers = {{"x-api-key", "{key}"}},
         .values = {{"photos", translatable("Foto"), F::number},
                    {"videos", translatable("Video"), F::number},
                    {"usage", translatable("Spazio"), F::bytes}}},
        {.type = "overseerr",
         .name = "Overseerr",
         .credentials = Credentials::key,
         .path = "/api/v1/request/count",
         .headers = {{"X-Api-Key", "{key}"}},
         .values = {{"pending", translatable("In attesa"), F::number},
                    {"approved", translatable("Approvate"), F::number},
                    {"available", translatable("Disponibili"), F::number},
                    {"total", translatable("Totali"), F::number}}},
        {.type = "tautulli",
         .name = "Tautulli",
         .credentials = Credentials::key,
         .path = "/api/v2?apikey={key}&cmd=get_activity",
         .headers = {},
         .values = {{"response.data.stream_count", translatable("Flussi"), F::number},
                    {"response.data.wan_bandwidth", translatable("Banda"), F::bitrate, 1000}}},
        {.type = "paperless",
         .name = "Paperless-ngx",
         .credentials = Credentials::key,
         .path = "/api/statistics/",
         .headers = {{"Authorization", "Token {key}"}},
         .values = {{"documents_total", translatable("Documenti"), F::number},
                    {"documents_inbox", translatable("In arrivo"), F::number}}},
    };
    return table;
}

// The comparison is by content and case-sensitive, as `type` is a string_view. An unknown type
// gives nullptr, which widget_spec() turns into an error.
const Preset* find_preset(std::string_view type) {
    for (const auto& preset : presets()) {
        if (preset.type == type) return &preset;
    }
    return nullptr;
}

// The names match the members preset_spec() reads from the widget; a trailing "?" marks one that
// may be left out. The braces make a JSON array even for a single name, so the reader gets a list
// in each case.
json credential_names(Credentials credentials) {
    switch (credentials) {
        case Credentials::key:
            return {"key"};
        case Credentials::user_password:
            return {"user", "password"};
        case Credentials::user_key:
            return {"user", "key"};
        case Credentials::optional_user_password:
            return {"user?", "password?"};
    }
    // Reached only if the enum holds none of its named values.
    return json::array();
}

// A value that may be a secret reference: the stored text, or the text itself.
struct Resolved {
    // Empty together with an empty `error` when the widget leaves the value out or sets it to
    // null. Callers therefore check `error` first and then whether there is a text.
    std::optional<std::string> text;
    std::string error;
};

// `origin` is where the request that carries the value goes.
Resolved resolve(const json* value, const SecretLookup& secrets, const std::string& origin) {
    if (value == nullptr || value->is_null()) return {};
    if (value->is_string()) return {value->get<std::string>(), ""};
    if (value->is_number() || value->is_boolean()) return {value->dump(), ""};
    if (value->is_object()) {
        const auto id = value->find("secret");
        if (id != value->end() && id->is_string()) {
            auto stored = secrets ? secrets(id->get<std::string>()) : std::nullopt;
            // An empty lookup function and an id it does not know end the same way, with the
            // missing-secret error.
            if (!stored) return {std::nullopt, tr(kMissingSecret)};
            // A widget whose address was changed never takes its key elsewhere.
            if (stored->origin.empty() || stored->origin != origin) return {std::nullopt, tr(kForeignSecret)};
            return {std::move(stored->value), ""};
        }
    }
    return {std::nullopt, tr("Widget: valore non valido")};
}

// Returns nullptr for an absent member but a valid pointer for one set to null, so callers that
// treat the two alike must test is_null() too. The pointer refers into `object` and must not
// outlive it.
const json* member(const json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// With no extra characters allowed and UTF-8 not let through, everything but letters, digits and
// "-._~" is percent-encoded. A password "a&b=c" becomes "a%26b%3Dc" and so stays one value in a
// query or a form body.
std::string escape_uri(const std::string& text) {
    gchar* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
    std::string result = escaped;
    g_free(escaped);
    return result;
}

// Serialises the text as a JSON string and cuts off the outer quotes, because the body pattern
// already has its own: a"b becomes a\"b. Bytes that are not valid UTF-8 are replaced, where the
// default handler would throw.
std::string escape_json(const std::string& text) {
    const std::string quoted = json(text).dump(-1, ' ', false, json::error_handler_t::replace);
    return quoted.substr(1, quoted.size() - 2);
}

// `pattern` with its placeholders replaced by `values`, each through `encode`.
template <typename Encode>
std::string expand(std::string_view pattern, const std::map<std::string, std::string>& values, Encode encode) {
    std::string result;
    std::size_t at = 0;
    while (at < pattern.size()) {
        const std::size_t open = pattern.find('{', at);
        // When there is no "{" left, `close` takes the same npos, so a single test below covers
        // both a missing opening and a missing closing brace and copies the rest.
        const std::size_t close = open == std::string_view::npos ? open : pattern.find('}', open);
        if (close == std::string_view::npos) {
            result.append(pattern.substr(at));
            break;
        }
        const std::string name(pattern.substr(open + 1, close - open - 1));
        const auto value = values.find(name);
        if (value == values.end()) {
            // Not a placeholder (a JSON body's own braces): only the brace is taken as it is.
            result.append(pattern.substr(at, open + 1 - at));
            // Resuming just after the brace lets an inner placeholder be found. In
            // {"password":"{password}"} the first "{" pairs with the first "}", which gives a name
            // that is not in the map; the next round starts inside and finds {password}.
            at = open + 1;
            continue;
        } else {
            result.append(pattern.substr(at, open - at));
            result += encode(value->second);
        }
        at = close + 1;
    }
    return result;
}

// The tile's address without its query, fragment and credentials, its path without a trailing
// "/" (nor `drop_suffix`); nullopt when it is not http or https.
std::optional<std::string> service_base(const std::string& target, std::string_view drop_suffix) {
    // G_URI_FLAGS_ENCODED keeps percent-escapes as written, so taking the address apart and
    // building it again does not change what they mean.
    const auto flags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE);
    GUri* uri = g_uri_parse(target.c_str(), flags, nullptr);
    if (uri == nullptr) return std::nullopt;
    const std::string scheme = g_uri_get_scheme(uri) != nullptr ? g_uri_get_scheme(uri) : "";
    const char* host = g_uri_get_host(uri);
    std::optional<std::string> base;
    if ((g_ascii_strcasecmp(scheme.c_str(), "http") == 0 || g_ascii_strcasecmp(scheme.c_str(), "https") == 0) &&
        host != nullptr && host[0] != '\0') {
        std::string path = g_uri_get_path(uri);
        while (!path.empty() && path.back() == '/') path.pop_back();
        if (!drop_suffix.empty() && path.size() >= drop_suffix.size() &&
            g_ascii_strcasecmp(path.c_str() + path.size() - drop_suffix.size(), std::string(drop_suffix).c_str()) ==
                0) {
            path.resize(path.size() - drop_suffix.size());
        }
        // Passing null for the user info, query and fragment is what drops them. The port and the
        // host are carried over.
        GUri* bare =
            g_uri_build(flags, scheme.c_str(), nullptr, host, g_uri_get_port(uri), path.c_str(), nullptr, nullptr);
        gchar* text = g_uri_to_string(bare);
        base = text;
        g_free(text);
        while (!base->empty() && base->back() == '/') base->pop_back();
        // `bare` and `uri` are separate references and each needs its own unref; `uri` is released
        // below on both paths, as `host` points into it.
        g_uri_unref(bare);
    }
    g_uri_unref(uri);
    return base;
}

// Joins the two with a colon and encodes them in base64: user "a" and password "b" give "Basic
// YTpi". The encoded text is allocated by GLib and freed once copied.
std::string basic_authorization(const std::string& user, const std::string& password) {
    const std::string pair = user + ":" + password;
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(pair.data()), pair.size());
    std::string header = std::string("Basic ") + encoded;
    g_free(encoded);
    return header;
}

// The order matters: the origin comes first because resolving secrets needs it, then the
// credentials are checked, and only then are they put into the path, headers and login. Each
// failure returns before a spec is built.
Result<WidgetSpec> preset_spec(const Preset& preset, const json& widget, const std::string& target,
                               const SecretLookup& secrets) {
    const auto base = service_base(target, preset.drop_suffix);
    // The login and the data request are both built on `base`, so one origin covers each secret
    // used here.
    const auto origin = base ? web_origin(*base) : std::nullopt;
    if (!origin) return Result<WidgetSpec>::fail(tr(kBadAddress));
    std::map<std::string, std::string> values;
    for (const char* name : {"key", "user", "password"}) {
        Resolved resolved = resolve(member(widget, name), secrets, *origin);
        if (!resolved.error.empty()) return Result<WidgetSpec>::fail(resolved.error);
        // A value the widget omits gets no entry at all, which is how the checks below tell it
        // from an empty one.
        if (resolved.text) values[name] = *resolved.text;
    }
    // The one secret of a preset that needs only one may be given under either name.
    if (!values.contains("password") && values.contains("key")) values["password"] = values["key"];
    // Once either name is given both exist, which is why the checks below look only at "key", even
    // for a preset that asks for a password.
    if (!values.contains("key") && values.contains("password")) values["key"] = values["password"];
    switch (preset.credentials) {
        case Credentials::key:
            if (!values.contains("key") || values["key"].empty()) return Result<WidgetSpec>::fail(tr(kMissingKey));
            break;
        case Credentials::user_key:
        case Credentials::user_password:
            // The user has to be present, while the secret has to be present and not empty.
            if (!values.contains("user") || !values.contains("key") || values["key"].empty()) {
                return Result<WidgetSpec>::fail(tr("Widget: mancano l'utente o la password"));
            }
            break;
        // Nothing is required: without a user the Basic header below is simply not added.
        case Credentials::optional_user_password:
            break;
    }
    const auto plain = [](const std::string& text) { return text; };
    WidgetSpec spec;
    spec.request.method = preset.method;
    // Encoding matters for a path with the credential in its query: a key "a&b" is sent as "a%26b"
    // instead of starting a second parameter.
    spec.request.url = *base + expand(preset.path, values, escape_uri);
    for (const auto& [name, value] : preset.headers)
        spec.request.headers.emplace_back(name, expand(value, values, plain));
    if (preset.basic_auth && values.contains("user")) {
        spec.request.headers.emplace_back(
            "Authorization",
            basic_authorization(values["user"], values.contains("password") ? values["password"] : std::string()));
    }
    spec.request.body = preset.body;
    spec.request.content_type = preset.content_type;
    if (preset.login) {
        WidgetLogin login;
        login.request.method = "POST";
        login.request.url = *base + preset.login->path;
        login.request.content_type = preset.login->content_type;
        // The body's format decides how a credential is escaped: percent-encoding for a form, JSON
        // string escaping for anything else. A login with another kind of body would need its own
        // branch.
        const bool form = std::string_view(preset.login->content_type) == "application/x-www-form-urlencoded";
        login.request.body =
            form ? expand(preset.login->body, values, escape_uri) : expand(preset.login->body, values, escape_json);
        login.cookie = preset.login->cookie;
        if (preset.login->token_field[0] != '\0') {
            // value() is taken without a check, so each token_field in the table must be a path
            // that parse_field_path() accepts. The same holds for the fields of the mappings
            // below.
            login.token_field = parse_field_path(json(preset.login->token_field)).value();
            login.token_header = preset.login->token_header;
        }
        spec.login = std::move(login);
    }
    spec.session_header = preset.session_header;
    // A refreshInterval that is not a number is ignored here and the spec keeps its default,
    // whereas custom_spec() refuses it unless it is null.
    if (const json* interval = member(widget, "refreshInterval"); interval != nullptr && interval->is_number()) {
        spec.interval =
            std::max(kMinWidgetInterval, std::chrono::milliseconds(static_cast<std::int64_t>(interval->get<double>())));
    }
    for (const auto& value : preset.values) {
        spec.mappings.push_back(WidgetMapping{parse_field_path(json(value.field)).value(), tr(value.label),
                                              value.format, value.scale, "", value.suffix});
    }
    return Result<WidgetSpec>::ok(std::move(spec));
}

// Reads each setting in turn and stops at the first one that is wrong, so the user sees one error
// at a time. For headers, body, interval, display and the optional parts of a mapping, null counts
// as not given.
Result<WidgetSpec> custom_spec(const json& widget, const std::string& target, const SecretLookup& secrets) {
    const auto fail = [](const std::string& text) { return Result<WidgetSpec>::fail(text); };
    WidgetSpec spec;
    const json* url = member(widget, "url");
    // Null is refused too; only leaving "url" out falls back to the tile's address.
    if (url != nullptr && !url->is_string()) return Result<WidgetSpec>::fail(tr(kBadAddress));
    spec.request.url = url != nullptr ? url->get<std::string>() : target;
    // Secrets are checked against the address this request goes to, which may differ from the
    // tile's own.
    const auto origin = web_origin(spec.request.url);
    if (!origin) return Result<WidgetSpec>::fail(tr(kBadAddress));
    if (const json* method = member(widget, "method"); method != nullptr) {
        // A method that is not text, null included, becomes an empty name and fails the test
        // below. Lowercase is accepted, so "post" becomes "POST".
        std::string name = method->is_string() ? method->get<std::string>() : "";
        std::transform(name.begin(), name.end(), name.begin(), [](char c) { return g_ascii_toupper(c); });
        if (name != "GET" && name != "POST")
            return fail(tr("Widget: metodo {} non ammesso (GET o POST)", method->dump()));
        spec.request.method = name;
    }
    if (const json* headers = member(widget, "headers"); headers != nullptr && !headers->is_null()) {
        if (!headers->is_object()) return fail(tr("Widget: headers deve essere un oggetto"));
        for (const auto& [name, value] : headers->items()) {
            Resolved resolved = resolve(&value, secrets, *origin);
            if (!resolved.error.empty()) return Result<WidgetSpec>::fail(resolved.error);
            // A header set to null is left out of the request.
            if (!resolved.text) continue;
            // The check comes after resolve(), so it covers a stored secret's text as well. A line
            // break would end the header and begin another, and a colon or a space in the name
            // would split it in the wrong place.
            if (name.empty() || name.find_first_of(" :\r\n") != std::string::npos ||
                resolved.text->find_first_of("\r\n") != std::string::npos) {
                return fail(tr("Widget: intestazione {} non valida", name));
            }
            spec.request.headers.emplace_back(name, *resolved.text);
        }
    }
    if (const json* body = member(widget, "requestBody"); body != nullptr && !body->is_null()) {
        // Text is sent exactly as written and sets no content type. Any other JSON value is
        // serialised compactly and labelled as JSON, with invalid UTF-8 replaced so that dump()
        // does not throw.
        if (body->is_string()) {
            spec.request.body = body->get<std::string>();
        } else {
            spec.request.body = body->dump(-1, ' ', false, json::error_handler_t::replace);
            spec.request.content_type = "application/json";
        }
    }
    if (const json* interval = member(widget, "refreshInterval"); interval != nullptr && !interval->is_null()) {
        if (!interval->is_number() || !std::isfinite(interval->get<double>())) {
            return fail(tr("Widget: refreshInterval deve essere un numero di millisecondi"));
        }
        // The cap of 86400000 ms, one day, is applied while the number is still a double, because
        // converting one too large for the integer type is undefined. A request for 1e300 ends up
        // as one day, and one for 0 is raised to kMinWidgetInterval.
        const double ms = std::min(interval->get<double>(), 86400000.0);
        spec.interval = std::max(kMinWidgetInterval, std::chrono::milliseconds(static_cast<std::int64_t>(ms)));
    }
    if (const json* display = member(widget, "display"); display != nullptr && !display->is_null()) {
        // Comparing the JSON value directly also refuses a number or an object, which never equals
        // a string.
        if (*display != "block" && *display != "list") return fail(tr("Widget: display deve essere block o list"));
        spec.list = *display == "list";
    }
    const json* mappings = member(widget, "mappings");
    // A custom widget needs at least one mapping, as nothing else says what to show.
    if (mappings == nullptr || !mappings->is_array() || mappings->empty()) return fail(tr("Widget: mappings è vuoto"));
    for (const json& mapping : *mappings) {
        // Entries past the limit are dropped without an error and without being checked.
        if (spec.mappings.size() == kMaxWidgetValues) break;
        if (!mapping.is_object()) return fail(tr("Widget: ogni voce di mappings deve essere un oggetto"));
        const json* field = member(mapping, "field");
        if (field == nullptr) return fail(tr("Widget: una voce di mappings non ha field"));
        auto path = parse_field_path(*field);
        if (!path) return fail("Widget: " + path.error());
        // The defaults for the optional parts: plain text format, scale 1, and an empty label,
        // prefix and suffix.
        WidgetMapping parsed{std::move(path.value()), "", ValueFormat::text, 1, "", ""};
        // Returns false only for a value of the wrong type. An absent or null member returns true
        // and leaves `into` as it was, so "text" stays the format when none is given.
        const auto text_of = [&](const char* key, std::string& into) -> bool {
            const json* value = member(mapping, key);
            if (value == nullptr || value->is_null()) return true;
            if (!value->is_string()) return false;
            into = value->get<std::string>();
            return true;
        };
        std::string format_name = "text";
        if (!text_of("label", parsed.label) || !text_of("prefix", parsed.prefix) || !text_of("suffix", parsed.suffix) ||
            !text_of("format", format_name)) {
            return fail(tr("Widget: label, format, prefix e suffix devono essere testi"));
        }
        const auto format = value_format_named(format_name);
        if (!format) return fail(tr("Widget: formato {} sconosciuto", format_name));
        parsed.format = *format;
        if (const json* scale = member(mapping, "scale"); scale != nullptr && !scale->is_null()) {
            if (!scale->is_number() || !std::isfinite(scale->get<double>()))
                return fail(tr("Widget: scale deve essere un numero"));
            parsed.scale = scale->get<double>();
        }
        // An absent label and an empty one both fall back to the text of the field's path, so no
        // value goes without a caption.
        if (parsed.label.empty()) parsed.label = parsed.field.text;
        spec.mappings.push_back(std::move(parsed));
    }
    return Result<WidgetSpec>::ok(std::move(spec));
}

// Walks objects and arrays to any depth, so references inside headers are found as well. An object
// whose only member is a textual "secret" counts as a reference and ends that branch; other
// objects are searched member by member.
void collect_secrets(const json& value, std::set<std::string>& into) {
    if (value.is_object()) {
        const auto id = value.find("secret");
        if (id != value.end() && id->is_string() && value.size() == 1) {
            into.insert(id->get<std::string>());
            return;
        }
        for (const auto& [key, inner] : value.items()) collect_secrets(inner, into);
    } else if (value.is_array()) {
        for (const auto& inner : value) collect_secrets(inner, into);
    }
}

}  // namespace

// Gives scheme, host and port in one fixed form, since resolve() compares origins as plain strings
// and a saved one must have the same form to match. Scheme and host are lowercase and the port is
// always written: HTTPS with host NAS and no port gives https, nas and 443. Other schemes and an
// empty host give nullopt.
std::optional<std::string> web_origin(const std::string& url) {
    const auto flags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE);
    GUri* uri = g_uri_parse(url.c_str(), flags, nullptr);
    if (uri == nullptr) return std::nullopt;
    std::optional<std::string> origin;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    const bool https = scheme != nullptr && g_ascii_strcasecmp(scheme, "https") == 0;
    if ((https || (scheme != nullptr && g_ascii_strcasecmp(scheme, "http") == 0)) && host != nullptr &&
        host[0] != '\0') {
        gchar* lower = g_ascii_strdown(host, -1);
        // GLib returns an IPv6 host without its brackets, so they are put back, or its colons
        // would run into the one before the port: ::1 becomes [::1].
        const std::string name = std::strchr(lower, ':') != nullptr ? "[" + std::string(lower) + "]" : lower;
        g_free(lower);
        const int port = g_uri_get_port(uri) > 0 ? g_uri_get_port(uri) : (https ? 443 : 80);
        origin = std::string(https ? "https" : "http") + "://" + name + ":" + std::to_string(port);
    }
    g_uri_unref(uri);
    return origin;
}

// A missing type, or one that is not text, is read as "customapi"; an unknown name is an error.
// `target` is the tile's address: the base for a preset, and only the fallback address for a
// custom widget.
Result<WidgetSpec> widget_spec(const json& widget, const std::string& target, const SecretLookup& secrets) {
    if (!widget.is_object()) return Result<WidgetSpec>::fail(tr("Widget: configurazione non valida"));
    const json* type = member(widget, "type");
    const std::string name = type != nullptr && type->is_string() ? type->get<std::string>() : "customapi";
    if (name == "customapi") return custom_spec(widget, target, secrets);
    const Preset* preset = find_preset(name);
    if (preset == nullptr) return Result<WidgetSpec>::fail("Widget: tipo " + name + " sconosciuto");
    return preset_spec(*preset, widget, target, secrets);
}

// Gives type, name, credentials and labels for each preset, in table order. Paths, headers and
// login details stay out of it, and the labels are the table's own texts, not passed through tr().
json widget_presets_json() {
    json list = json::array();
    for (const auto& preset : presets()) {
        json labels = json::array();
        for (const auto& value : preset.values) labels.push_back(value.label);
        list.push_back({{"type", preset.type},
                        {"name", preset.name},
                        {"credentials", credential_names(preset.credentials)},
                        {"labels", std::move(labels)}});
    }
    return list;
}

std::vector<std::string> referenced_secrets(const json& items) {
    // A set, so an id used by several items is returned once and the list comes out sorted.
    std::set<std::string> ids;
    if (items.is_array()) {
        for (const json& item : items) {
            // Entries that are not objects, or that have no widget, are skipped, and input that is
            // not an array gives an empty list.
            if (!item.is_object()) continue;
            const auto widget = item.find("widget");
            if (widget != item.end()) collect_secrets(*widget, ids);
        }
    }
    return {ids.begin(), ids.end()};
}

}  // namespace quenzar
