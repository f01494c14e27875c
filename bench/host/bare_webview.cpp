// The baseline for the host benchmarks: the least a WebKitGTK program must do to show the same
// page. It serves the page's build output straight from dist/ through a custom scheme (no
// compression, no table), answers script messages with fixed replies, and runs the same
// benchmark script as the product's bench build.
//
//   bare-webview <dist dir> [bench script]

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace {

std::string g_dist;
// Stays empty when no second argument is given, and on_load_changed then runs nothing.
std::string g_script;
// The JSON text returned by load_dashboard. It starts as an empty dashboard, is replaced by each
// save_dashboard message, and lives only as long as the process.
std::string g_stored = R"({"items":[],"background":null})";

// Chooses by suffix alone, so "/app.js" is JavaScript. Whatever matches none of the suffixes,
// "/index.html" included, is served as HTML.
const char* content_type(const std::string& path) {
    auto ends = [&](const char* ext) { return g_str_has_suffix(path.c_str(), ext); };
    if (ends(".js")) return "text/javascript";
    if (ends(".css")) return "text/css";
    if (ends(".json")) return "application/json";
    if (ends(".svg")) return "image/svg+xml";
    if (ends(".png")) return "image/png";
    if (ends(".woff2")) return "font/woff2";
    return "text/html";
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    // GLib returns null when the path holds an invalid escape, and the raw path is then used. The
    // string built on the next line has its own copy, so the decoded one can be freed at once;
    // g_free accepts null.
    gchar* decoded = g_uri_unescape_string(path.c_str(), nullptr);
    std::string file = g_dist + (decoded != nullptr ? decoded : path.c_str());
    g_free(decoded);
    gchar* bytes = nullptr;
    gsize length = 0;
    // A path that cannot be read gets the index page instead of an error. The path is changed
    // along with the bytes, because the content type is derived from it below: a missing "/a.png"
    // must be labelled text/html, not image/png.
    if (!g_file_get_contents(file.c_str(), &bytes, &length, nullptr)) {
        g_file_get_contents((g_dist + "/index.html").c_str(), &bytes, &length, nullptr);
        path = "/index.html";
    }
    // The stream takes over the buffer and releases it with g_free when it is destroyed, so the
    // buffer must not be freed here.
    GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(length), g_free);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
    webkit_uri_scheme_response_set_content_type(response, content_type(path));
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// Same reply envelope as the product's bridge, so the same page runs unchanged.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
    // The view made from these bytes does not own them. They must stay referenced until the save
    // branch has copied its part into g_stored, which is why the unref comes after the whole chain
    // of branches.
    GBytes* text = jsc_value_to_string_as_bytes(message);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(text, &size));
    std::string_view request(data, size);
    std::string answer;
    // Requests are recognised by their exact opening text, without parsing. This relies on kBridge
    // passing an object with command first and args second to JSON.stringify, which adds no
    // spaces. In the save branch the final character dropped is the brace that closes this outer
    // object, so args {"a":1} is stored as {"a":1}.
    if (request.starts_with(R"({"command":"load_dashboard")")) {
        answer = "o" + g_stored;
    } else if (constexpr std::string_view save = R"({"command":"save_dashboard","args":)"; request.starts_with(save)) {
        // Keep the arguments as the stored dashboard: one copy of the bytes, as a store makes.
        g_stored.assign(request.substr(save.size(), request.size() - save.size() - 1));
        // The first character marks success and the rest is JSON, so the page's promise resolves
        // to null.
        answer = "onull";
    } else {
        answer = R"(e"unavailable")";
    }
    g_bytes_unref(text);
    GBytes* bytes = g_bytes_new(answer.data(), answer.size());
    JSCValue* value = jsc_value_new_string_from_bytes(jsc_value_get_context(message), bytes);
    // The answer is given before the handler returns, so the reply object needs no extra
    // reference. Returning TRUE tells WebKit that the message was handled.
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    g_bytes_unref(bytes);
    return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    // The signal also reports earlier stages of a load, which are ignored. The script runs again
    // after each finished load, a reload included, and its file is read anew each time.
    if (event != WEBKIT_LOAD_FINISHED || g_script.empty()) return;
    gchar* script = nullptr;
    gsize length = 0;
    if (g_file_get_contents(g_script.c_str(), &script, &length, nullptr)) {
        webkit_web_view_evaluate_javascript(view, script, static_cast<gssize>(length), nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
        g_free(script);
    }
}

// Gives the page window.quenzar.invoke. 0x6f is the letter o: "onull" resolves to null, while
// e"unavailable" is parsed the same way and then thrown, so the promise rejects with the string
// "unavailable". The handler name bare must match the one registered in main.
constexpr const char* kBridge = R"JS(window.quenzar = { invoke(command, args = {}) {
  return window.webkit.messageHandlers.bare.postMessage(JSON.stringify({ command, args })).then((reply) => {
    const value = JSON.parse(reply.slice(1));
    if (reply.charCodeAt(0) === 0x6f) return value;
    throw value;
  });
} };)JS";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    g_dist = argv[1];
    if (argc > 2) g_script = argv[2];
    gtk_init(nullptr, nullptr);

    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "bare", on_request, nullptr, nullptr);
    // Pages from this scheme then count as a secure context, which some web features require. The
    // next call lets the scheme take part in cross-origin requests.
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bare");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context),
                                                                "bare");
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    // Injection at document start defines window.quenzar before the page's own scripts run. Frames
    // inside the page do not get it.
    WebKitUserScript* script = webkit_user_script_new(kBridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    // The name registered here, the detail after :: in the signal below and messageHandlers.bare
    // in kBridge must be the same word, or the messages never reach on_message.
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bare", nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::bare", G_CALLBACK(on_message), nullptr);
    WebKitSettings* settings = webkit_settings_new();
    // Sends the page's console output to standard output, where a script run in the page can print
    // its results.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

    // The context and the content manager can be set only while the view is being constructed, so
    // they are passed here instead of through later setters.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              manager, "settings", settings, nullptr));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // Loading starts after the load-changed handler is connected, so the finished event cannot be
    // missed.
    webkit_web_view_load_uri(view, "bare://app/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
