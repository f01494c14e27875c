#pragma once
// Loopback endpoints for the tests that make real requests: a SoupServer listening on 127.0.0.1
// and a port on which nothing listens.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>

namespace quenzar::testing {

// Starts `server` on a free port of 127.0.0.1 (with `options`, IPv4 only); the port, or 0 after
// recording a failure when it cannot listen.
inline int listen_on_loopback(SoupServer* server, int options = 0) {
    GError* error = nullptr;
    const auto flags = static_cast<SoupServerListenOptions>(SOUP_SERVER_LISTEN_IPV4_ONLY | options);
    if (!soup_server_listen_local(server, 0, flags, &error)) {
        ADD_FAILURE() << "cannot listen: " << error->message;
        g_clear_error(&error);
        return 0;
    }
    GSList* uris = soup_server_get_uris(server);
    const int port = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    return port;
}

// A loopback port nothing listens on: bound, then closed.
inline int closed_loopback_port() {
    GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    g_socket_bind(socket, address, FALSE, nullptr);
    GSocketAddress* bound = g_socket_get_local_address(socket, nullptr);
    const int port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
    g_object_unref(address);
    g_object_unref(loopback);
    g_socket_close(socket, nullptr);
    g_object_unref(socket);
    return port;
}

}  // namespace quenzar::testing
