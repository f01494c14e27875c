#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <string_view>

namespace quenzar {

// Where a web tile's service lives: scheme, host and port (the scheme's own when not written).
struct ServiceOrigin {
    std::string scheme;  // "http" or "https"
    std::string host;    // lowercase, without the brackets of an IPv6 address
    int port = 0;

    bool operator==(const ServiceOrigin&) const = default;
    // "host:port" ("[::1]:8443" for IPv6): the key of a pinned certificate.
    std::string endpoint() const;
};

// The origin of an http or https address with a host; nothing for anything else.
std::optional<ServiceOrigin> service_origin(std::string_view url);
std::optional<ServiceOrigin> service_origin(GUri* uri);

// Whether an address is one of the user's own networks: loopback, private (RFC 1918, CGNAT
// 100.64.0.0/10, IPv6 unique local fc00::/7), link-local (169.254/16, fe80::/10), or unspecified.
bool is_private_address(GInetAddress* address);
// The same for an address written as text; false for anything that is not an address.
bool is_private_address(std::string_view literal);

enum class HostScope { own, public_, ask_resolver };

// What the name alone says about a host: an address is decided by the rule above; `.local`,
// `.lan`, `.home.arpa`, `.internal` and single-label names (localhost, nas) are the user's own;
// names under `.invalid` (never resolved) or kept for examples (`.example`, example.com, .net,
// .org) are public; any other name must be resolved.
HostScope host_scope_by_name(std::string_view host);

}  // namespace quenzar
