// A widget's key goes only to the origin it was stored for: a tile whose address, or a generic
// block whose url, was changed to another host, port or scheme gets an error, not the key.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "widgets/widget_spec.hpp"

namespace quenzar {
namespace {

using nlohmann::json;

// Checks how an address is reduced to its origin, then how that origin decides whether a stored
// key goes into a widget's request. The first test calls web_origin alone. The second gives
// widget_spec a lookup that pairs each key with an origin, and compares either the header built or
// the refusal. Case is folded, a missing port is filled in from the scheme, and login, path and
// query are dropped. An address without an http or https scheme has no origin: nullopt, not an
// empty string.
TEST(WebOrigin, NamesTheSchemeHostAndPortOfAnAddress) {
    const struct {
        const char* url;
        std::optional<std::string> origin;
    } cases[] = {
        {"http://nas.lan:8989/api/v3", "http://nas.lan:8989"},
        {"HTTPS://NAS.Lan/x?y#z", "https://nas.lan:443"},
        {"https://nas.lan:443/", "https://nas.lan:443"},
        {"http://nas.lan", "http://nas.lan:80"},
        {"http://user:pw@nas.lan:81/", "http://nas.lan:81"},
        {"http://[fe80::1]:8080/", "http://[fe80::1]:8080"},
        {"ftp://nas.lan/", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"nas.lan:8989", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(web_origin(c.url), c.origin);
    }
}

// Matches the name exactly, case included. A missing header comes back as "", which the caller's
// comparison with "k3y" then reports as a failure.
std::string header(const WidgetSpec& spec, const std::string& name) {
    for (const auto& [key, value] : spec.request.headers)
        if (key == name) return value;
    return "";
}

TEST(WidgetSpecSecrets, AKeyGoesOnlyToTheOriginItWasStoredFor) {
    const SecretLookup secrets = [](const std::string& id) -> std::optional<LentSecret> {
        if (id == "sonarr") return LentSecret{"k3y", "http://nas.lan:8989"};
        if (id == "tls") return LentSecret{"k3y", "https://nas.lan:443"};
        if (id == "before-origins") return LentSecret{"old", ""};
        return std::nullopt;
    };
    const json preset{{"type", "sonarr"}, {"key", {{"secret", "sonarr"}}}};
    const auto custom = [](const std::string& url, const std::string& id) {
        // nlohmann reads a list of name and value pairs as an object, so the mapping needs one
        // more pair of braces than the headers to become an array holding one object.
        return json{{"type", "customapi"},
                    {"url", url},
                    {"headers", {{"X-Api-Key", {{"secret", id}}}}},
                    {"mappings", {{{"field", "v"}}}}};
    };
    const std::string foreign = "Widget: la chiave è stata salvata per un altro indirizzo";
    const struct {
        const char* name;
        json widget;
        std::string target;
        std::string error;  // empty: the key is sent
    } cases[] = {
        {"a preset at its address", preset, "http://nas.lan:8989/", ""},
        {"a preset under a path, in capitals", preset, "HTTP://NAS.LAN:8989/sonarr/", ""},
        {"a preset moved to another host", preset, "http://attacker.example:8989/", foreign},
        {"a preset moved to another port", preset, "http://nas.lan:9999/", foreign},
        {"a preset moved to https", preset, "https://nas.lan:8989/", foreign},
        {"a block at the key's origin", custom("http://nas.lan:8989/api/queue", "sonarr"), "http://x.lan/", ""},
        {"a block at the scheme's own port", custom("https://nas.lan/api", "tls"), "", ""},
        {"a block whose url leaves it", custom("http://attacker.example/", "sonarr"), "http://nas.lan:8989/", foreign},
        {"a key kept before keys had an origin", custom("http://nas.lan:8989/", "before-origins"), "", foreign},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A preset is judged by the target, a customapi block by its own url: one block gets the
        // key although the target is x.lan, another is refused although the target is the key's
        // own origin.
        const auto spec = widget_spec(c.widget, c.target, secrets);
        if (c.error.empty()) {
            ASSERT_TRUE(spec) << spec.error();
            EXPECT_EQ(header(spec.value(), "X-Api-Key"), "k3y");
        } else {
            ASSERT_FALSE(spec);
            EXPECT_EQ(spec.error(), c.error);
        }
    }
}

}  // namespace
}  // namespace quenzar
