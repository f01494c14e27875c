#pragma once

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "widgets/widget_values.hpp"

namespace quenzar {

// A stored secret as a widget needs it: its value and the origin it was stored for, the only one
// it is ever sent to.
struct LentSecret {
    std::string value;
    std::string origin;
};
// A stored secret by its id; nullopt when the store does not hold it.
using SecretLookup = std::function<std::optional<LentSecret>(const std::string& id)>;

// "https://nas.lan:8989" for every address of that service: scheme, host and port (the scheme's
// own when none is written), in lower case; nullopt for anything but an http(s) address with a host.
std::optional<std::string> web_origin(const std::string& url);

struct WidgetMapping {
    FieldPath field;
    std::string label;
    ValueFormat format = ValueFormat::text;
    double scale = 1;
    std::string prefix;
    std::string suffix;
};

struct WidgetRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string content_type;
};

// A request made before the widget's own, whose answer lends it a session: a cookie of the
// answer (`cookie`) or a value read from its JSON sent as a header (`token_field`, `token_header`).
struct WidgetLogin {
    WidgetRequest request;
    std::string cookie;
    std::optional<FieldPath> token_field;
    std::string token_header;
};

// Everything needed to fetch a widget and write its values, secrets already in place.
struct WidgetSpec {
    WidgetRequest request;
    std::optional<WidgetLogin> login;
    // A header the server hands out with a 409 answer and wants back (Transmission's RPC).
    std::string session_header;
    std::chrono::milliseconds interval{10000};
    bool list = false;
    std::vector<WidgetMapping> mappings;
};

// The most values a tile shows.
inline constexpr std::size_t kMaxWidgetValues = 4;
inline constexpr std::chrono::milliseconds kMinWidgetInterval{2000};

// The widget of a tile whose address is `target`: a `customapi` block or a preset, with every
// `{ "secret": "<id>" }` replaced by the stored value through `secrets` (refused when the secret
// was stored for another origin than the one the request goes to). Errors are the texts the
// tile's tooltip shows ("Widget: ...").
Result<WidgetSpec> widget_spec(const nlohmann::json& widget, const std::string& target, const SecretLookup& secrets);

// The presets the editor offers: [{ type, name, credentials: ["key"] | ["user", "password"] | ... }].
nlohmann::json widget_presets_json();

// The ids of every `{ "secret": "<id>" }` held by the widgets of `items` (a dashboard's tiles).
std::vector<std::string> referenced_secrets(const nlohmann::json& items);

}  // namespace quenzar
