// Serves the embedded page files to the web view through the app's own URI scheme.

#include <libsoup/soup.h>

#include <string>

#include "assets/serve.hpp"
#include "common/glib_ptr.hpp"
#include "shell/shell_runtime.hpp"

namespace quenzar {

namespace {

// Runs for each request under the scheme. `data` is the runtime given at registration, borrowed,
// so it must outlive the web context. Each path through here finishes the request once, with an
// error or a response.
void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
    const ShellRuntime& runtime = *static_cast<const ShellRuntime*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto served = assets::serve(*runtime.context.assets, path != nullptr ? path : "");
    if (!served) {
        GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "the page is missing"));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }

    // The decompressed bytes move into the stream without a copy.
    auto* holder = new std::string(std::move(served->bytes));
    const gsize size = holder->size();
    // The GBytes points into the string's own buffer, so the string lives on the heap and is
    // deleted with the last reference. That can be after this function returns, since the stream
    // holds its own reference while the web view reads.
    const GBytesPtr bytes(g_bytes_new_with_free_func(
        holder->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, holder));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));

    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), served->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
    // The std::string supplies the terminating zero that libsoup expects; libsoup copies the
    // value, so the temporary may end with the call.
    soup_message_headers_append(headers, "Content-Security-Policy",
                                std::string(runtime.context.content_security_policy).c_str());
    // Holds the web view to the declared content type instead of guessing one from the bytes.
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

// Call this before the first page of the scheme is loaded, as requests find no handler until then.
void register_asset_scheme(ShellRuntime& runtime, WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, kAppScheme, on_asset_request, &runtime, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure makes the web view treat the scheme like https; the next call allows CORS requests to
    // it.
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace quenzar
