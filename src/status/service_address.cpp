/*
 * Reduces a web address to scheme, host and port, and tells whether a host belongs to the user's
 * own networks. The overloads that take text parse it with GLib, pass the object to their GUri or
 * GInetAddress counterpart and release it afterwards. The test by name works from the text alone
 * and sends no lookup; a name it cannot settle is returned as one for the resolver.
 */
#include "status/service_address.hpp"

#include <array>
#include <cstdint>

namespace quenzar {

namespace {

std::string lowercase(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(g_ascii_tolower(c));
    return result;
}

// The suffix must begin with a dot: substr(1) drops it to match the bare name, and keeping it
// makes the longer match start at a label.
bool ends_with_label(std::string_view host, std::string_view suffix) {
    // "nas.lan" and "lan" itself, not "plan".
    if (host == suffix.substr(1)) return true;
    return host.size() > suffix.size() && host.substr(host.size() - suffix.size()) == suffix;
}

}  // namespace

std::string ServiceOrigin::endpoint() const {
    // The port is kept apart, so a colon in the host marks an IPv6 literal, which needs its
    // brackets back.
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<ServiceOrigin> service_origin(GUri* uri) {
    if (uri == nullptr) return std::nullopt;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    if (scheme == nullptr || host == nullptr || host[0] == '\0') return std::nullopt;
    ServiceOrigin origin{lowercase(scheme), lowercase(host), g_uri_get_port(uri)};
    if (origin.scheme != "http" && origin.scheme != "https") return std::nullopt;
    // A trailing dot names the same host.
    if (origin.host.size() > 1 && origin.host.back() == '.') origin.host.pop_back();
    // GLib reports -1 when no port is written; filling it in makes an https address with and
    // without :443 compare equal.
    if (origin.port <= 0) origin.port = origin.scheme == "https" ? 443 : 80;
    return origin;
}

std::optional<ServiceOrigin> service_origin(std::string_view url) {
    GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr);
    auto origin = service_origin(uri);
    if (uri != nullptr) g_uri_unref(uri);
    return origin;
}

bool is_private_address(GInetAddress* address) {
    if (address == nullptr) return false;
    if (g_inet_address_get_is_loopback(address) || g_inet_address_get_is_link_local(address) ||
        g_inet_address_get_is_site_local(address) || g_inet_address_get_is_any(address)) {
        return true;
    }
    const auto* bytes = g_inet_address_to_bytes(address);
    if (g_inet_address_get_family(address) == G_SOCKET_FAMILY_IPV4) {
        // Carrier-grade NAT, 100.64.0.0/10: a provider's network, or a VPN such as Tailscale.
        return bytes[0] == 100 && (bytes[1] & 0xC0) == 64;
    }
    // Unique local fc00::/7; an IPv4 address mapped into IPv6 is judged as that address.
    if ((bytes[0] & 0xFE) == 0xFC) return true;
    static constexpr std::array<std::uint8_t, 12> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::equal(kMapped.begin(), kMapped.end(), bytes)) {
        GInetAddress* v4 = g_inet_address_new_from_bytes(bytes + 12, G_SOCKET_FAMILY_IPV4);
        const bool own = is_private_address(v4);
        g_object_unref(v4);
        return own;
    }
    return false;
}

bool is_private_address(std::string_view literal) {
    std::string text(literal);
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    GInetAddress* address = g_inet_address_new_from_string(text.c_str());
    if (address == nullptr) return false;
    const bool own = is_private_address(address);
    g_object_unref(address);
    return own;
}

HostScope host_scope_by_name(std::string_view name) {
    std::string host = lowercase(name);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (!host.empty() && host.back() == '.') host.pop_back();
    // An empty name has no dot either, so without this line it would count as a single label and
    // be taken for the user's own.
    if (host.empty()) return HostScope::public_;
    // Addresses are settled before the dot test, as ::1 holds no dot and would pass for a
    // single-label name.
    if (g_hostname_is_ip_address(host.c_str())) {
        return is_private_address(host) ? HostScope::own : HostScope::public_;
    }
    if (host.find('.') == std::string::npos) return HostScope::own;
    for (std::string_view suffix : {".local", ".lan", ".home.arpa", ".internal", ".localhost"}) {
        if (ends_with_label(host, suffix)) return HostScope::own;
    }
    // Names that never resolve, and the names kept for examples: public, and never looked up.
    for (std::string_view suffix : {".invalid", ".example", ".example.com", ".example.net", ".example.org"}) {
        if (ends_with_label(host, suffix)) return HostScope::public_;
    }
    return HostScope::ask_resolver;
}

}  // namespace quenzar
