// The page bridge: `window.quenzar.invoke(command, args)` posts one JSON request to the native
// side and gets one reply. Replies travel as text, "o" + JSON value or "e" + JSON error value,
// so that the page's promise rejects with the error value itself (a message string), not an Error.
// Shared reply texts (large, asked for again and again) travel as "p" + the value with its long
// strings beside the JSON (common/reply_packing.hpp), made into a page string once per text.

#include <string>

#include "common/glib_ptr.hpp"
#include "common/json_text.hpp"
#include "common/reply_packing.hpp"
#include "common/translation.hpp"
#include "shell/permissions.hpp"
#include "shell/shell_runtime.hpp"

namespace quenzar {

namespace {

constexpr const char* kHandlerName = "quenzar";
// A dashboard with many data-URL pictures is large, but no request needs more than this.
constexpr gsize kMaxRequestBytes = 512u * 1024u * 1024u;
// The request object around the arguments is one level the arguments' own limit does not count:
// whatever the store can hold travels as an argument. A page string cut inside a surrogate pair
// (JSON.stringify writes its half as an escape) is saved with U+FFFD in its place.
constexpr json_text::ReadOptions kRequestReading{.depth_limit = json_text::max_depth + 1,
                                                 .replace_lone_surrogates = true};

constexpr const char* kBridgeScript = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quenzar;
  if (!handler) return;
  function invoke(command, args = {}, options) {
    let request;
    try {
      request = JSON.stringify({ command, args });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return handler.postMessage(request).then((reply) => {
      const tag = reply.charCodeAt(0);
      if (tag === 0x70) return unpack(reply);
      const value = JSON.parse(reply.slice(1));
      if (tag === 0x6f) return value;
      throw value;
    });
  }
  // The long strings are slices of the reply itself: no copy, no scan.
  function unpack(reply) {
    const colon = reply.indexOf(':');
    const start = colon + 1;
    const end = start + Number(reply.slice(1, colon));
    const moved = (text) => typeof text === 'string' && text.charCodeAt(0) === 0;
    const slice = (text) => {
      const comma = text.indexOf(',');
      const at = start + Number(text.slice(1, comma));
      return reply.slice(at, at + Number(text.slice(comma + 1)));
    };
    const restore = (node) => {
      if (node === null || typeof node !== 'object') return;
      for (const key of Object.keys(node)) {
        const item = node[key];
        if (!moved(item)) restore(item);
        // An own "__proto__" key is a plain property here too, never the prototype.
        else if (key === '__proto__') Object.defineProperty(node, key, { value: slice(item), writable: true, enumerable: true, configurable: true });
        else node[key] = slice(item);
      }
    };
    const value = JSON.parse(reply.slice(end));
    if (moved(value)) return slice(value);
    restore(value);
    return value;
  }
  Object.defineProperty(window, 'quenzar', {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
  });
})();)JS";

// Strings at least this long travel beside the JSON of a shared reply.
constexpr std::size_t kPackedStringLength = 256;

}  // namespace

struct SharedReplyCache {
    SharedText text;
    GObjectPtr<JSCValue> value;
};

namespace {

// The page string of a text that takes ownership of it, without another copy.
GObjectPtr<JSCValue> page_string(JSCContext* context, std::string* text) {
    const GBytesPtr bytes(g_bytes_new_with_free_func(
        text->data(), text->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, text));
    return GObjectPtr<JSCValue>(jsc_value_new_string_from_bytes(context, bytes.get()));
}

// The same shared text gives the same page string: building it from UTF-8 again costs more
// than the rest of a repeated request.
JSCValue* shared_reply_value(SharedReplyCache& cache, JSCContext* context, const SharedText& text) {
    if (cache.text != text || cache.value == nullptr || jsc_value_get_context(cache.value.get()) != context) {
        auto packed = pack_long_strings(*text, kPackedStringLength);
        auto* envelope = new std::string();
        if (packed) {
            *envelope = std::move(*packed);
        } else {
            envelope->reserve(text->size() + 1);
            *envelope += 'o';
            *envelope += *text;
        }
        cache.value = page_string(context, envelope);
        cache.text = text;
    }
    return cache.value.get();
}

struct PendingReply {
    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() { webkit_script_message_reply_unref(reply); }

    WebKitScriptMessageReply* reply;
    GObjectPtr<JSCContext> context;
    bool answered = false;
};

Responder make_responder(WebKitScriptMessageReply* reply, JSCContext* context,
                         const std::shared_ptr<SharedReplyCache>& cache) {
    auto pending = std::make_shared<PendingReply>(reply, context);
    auto shared = [pending, cache](const SharedText& text) {
        if (pending->answered) return;
        pending->answered = true;
        webkit_script_message_reply_return_value(pending->reply,
                                                 shared_reply_value(*cache, pending->context.get(), text));
    };
    auto answer = [pending](CommandOutcome outcome) {
        if (pending->answered) return;
        pending->answered = true;
        auto* envelope = new std::string();
        if (outcome) {
            envelope->reserve(outcome.value().size() + 1);
            *envelope += 'o';
            *envelope += outcome.value();
        } else {
            *envelope =
                "e" + nlohmann::json(outcome.error()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
        webkit_script_message_reply_return_value(pending->reply, page_string(pending->context.get(), envelope).get());
    };
    return Responder(std::move(answer), std::move(shared));
}

// The page reaches only the commands of the table; the answer to any other name is the
// protocol's own.
void handle_request(ShellRuntime& runtime, const std::string& command, const nlohmann::json& args,
                    const Responder& reply) {
    const CommandSpec* found = runtime.commands ? runtime.commands(command) : nullptr;
    if (found == nullptr) {
        reply(CommandOutcome::fail(missing_command_text(command)));
        return;
    }
    run_command(*found, args, reply,
                [&runtime](const std::string& path, FileUse use) { return runtime.chosen_files.take(path, use); });
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* raw_reply, gpointer data) {
    auto& runtime = *static_cast<ShellRuntime*>(data);
    const Responder reply = make_responder(raw_reply, jsc_value_get_context(message), runtime.shared_reply);

    // Only the app's own pages may reach native commands.
    if (!is_app_uri(webkit_web_view_get_uri(runtime.view))) {
        reply(CommandOutcome::fail(tr("Richiesta rifiutata: la pagina non appartiene all'applicazione")));
        return TRUE;
    }
    if (!jsc_value_is_string(message)) {
        reply(CommandOutcome::fail(tr("Richiesta non valida: attesa una stringa JSON")));
        return TRUE;
    }
    GBytesPtr bytes(jsc_value_to_string_as_bytes(message));
    gsize size = 0;
    const auto* text = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    if (size > kMaxRequestBytes) {
        reply(CommandOutcome::fail(tr("Richiesta troppo grande")));
        return TRUE;
    }
    auto parsed = json_text::parse(std::string_view(text, size), kRequestReading);
    bytes.reset();
    if (!parsed) {
        reply(CommandOutcome::fail(tr("Richiesta non valida: {}", parsed.error())));
        return TRUE;
    }
    nlohmann::json request = std::move(parsed).value();

    if (!request.is_object() || !request.contains("command") || !request["command"].is_string()) {
        reply(CommandOutcome::fail(tr("Richiesta non valida: manca il nome del comando")));
        return TRUE;
    }
    const std::string command = request["command"].get<std::string>();
    nlohmann::json args =
        request.contains("args") && !request["args"].is_null() ? std::move(request["args"]) : nlohmann::json::object();
    if (!args.is_object()) {
        reply(CommandOutcome::fail(tr("Richiesta non valida: gli argomenti di {} devono essere un oggetto", command)));
        return TRUE;
    }
    handle_request(runtime, command, args, reply);
    return TRUE;
}

}  // namespace

bool is_app_uri(const char* uri) {
    if (uri == nullptr) return false;
    const std::string_view view(uri);
    const std::string_view origin(kAppOrigin);
    return view.starts_with(origin) && (view.size() == origin.size() || view[origin.size()] == '/');
}

void install_page_bridge(ShellRuntime& runtime, WebKitUserContentManager* manager) {
    runtime.shared_reply = std::make_shared<SharedReplyCache>();
    const char* allow[] = {"quenzar://app/*", nullptr};
    WebKitUserScript* script = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::quenzar", G_CALLBACK(on_message), &runtime);
}

}  // namespace quenzar
