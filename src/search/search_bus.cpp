/*
 * Answers two D-Bus search protocols, GNOME Shell's SearchProvider2 and KRunner's krunner1, from
 * one SearchService. export_search_objects registers both interfaces at the same object path with
 * the same handler, and on_method_call picks the branch by interface and method name. A search
 * goes from the terms to result ids and from the ids to metas, which are then packed in the shape
 * each desktop expects; GNOME asks for the two steps in separate calls, KRunner gets them in one.
 * A chosen result comes back as its id and goes to the service's activate.
 */
#include "search/search_bus.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace quenzar::search {

namespace {

// GDBus checks incoming calls against this description before the handler runs, so the argument
// types here must agree with the format strings in on_method_call and with the variants the
// builders return.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.gnome.Shell.SearchProvider2">
    <method name="GetInitialResultSet">
      <arg type="as" name="terms" direction="in"/><arg type="as" name="results" direction="out"/>
    </method>
    <method name="GetSubsearchResultSet">
      <arg type="as" name="previous_results" direction="in"/><arg type="as" name="terms" direction="in"/>
      <arg type="as" name="results" direction="out"/>
    </method>
    <method name="GetResultMetas">
      <arg type="as" name="identifiers" direction="in"/><arg type="aa{sv}" name="metas" direction="out"/>
    </method>
    <method name="ActivateResult">
      <arg type="s" name="identifier" direction="in"/><arg type="as" name="terms" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="LaunchSearch">
      <arg type="as" name="terms" direction="in"/><arg type="u" name="timestamp" direction="in"/>
    </method>
  </interface>
  <interface name="org.kde.krunner1">
    <method name="Actions"><arg type="a(sss)" name="matches" direction="out"/></method>
    <method name="Config"><arg type="a{sv}" name="config" direction="out"/></method>
    <method name="Match">
      <arg type="s" name="query" direction="in"/><arg type="a(sssida{sv})" name="matches" direction="out"/>
    </method>
    <method name="Run">
      <arg type="s" name="matchId" direction="in"/><arg type="s" name="actionId" direction="in"/>
    </method>
    <method name="Teardown"/>
  </interface>
</node>)xml";

// KRunner's match types.
constexpr gint32 kPossibleMatch = 30;
// Given to calculator answers; other results are reported as possible matches.
constexpr gint32 kExactMatch = 100;

// The user data of both registrations. `service` is borrowed and must outlive the calls; `touched`
// may be empty and otherwise runs at the start of each call, which is how the provider restarts
// its idle timer.
struct Exported {
    SearchService* service;
    std::function<void()> touched;
};

// "&s" lends a pointer into the array, so the text is copied into the vector and the result does
// not depend on the variant's life.
std::vector<std::string> strings_of(GVariant* array) {
    std::vector<std::string> strings;
    GVariantIter iter;
    g_variant_iter_init(&iter, array);
    const gchar* text = nullptr;
    while (g_variant_iter_next(&iter, "&s", &text)) strings.emplace_back(text);
    return strings;
}

// Returns a floating variant, which the "@as" of the reply takes over; the caller does not unref
// it.
GVariant* strings_variant(const std::vector<std::string>& strings) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const auto& text : strings) g_variant_builder_add(&builder, "s", text.c_str());
    return g_variant_builder_end(&builder);
}

// The icon as GNOME Shell takes it: a serialised GIcon.
GVariant* serialised_icon(const ResultMeta& meta) {
    GIcon* icon = nullptr;
    // Image bytes win over a file, and a file over a themed name. g_bytes_new copies the data, so
    // the icon does not refer back to `meta`.
    if (!meta.icon_bytes.empty()) {
        GBytes* bytes = g_bytes_new(meta.icon_bytes.data(), meta.icon_bytes.size());
        icon = g_bytes_icon_new(bytes);
        g_bytes_unref(bytes);
    } else if (!meta.icon_file.empty()) {
        GFile* file = g_file_new_for_path(meta.icon_file.c_str());
        icon = g_file_icon_new(file);
        g_object_unref(file);
    } else {
        icon = g_themed_icon_new(meta.icon_name.c_str());
    }
    GVariant* serialised = g_icon_serialize(icon);
    g_object_unref(icon);
    return serialised;
}

// Builds the whole reply body, not just the array: a D-Bus reply is a tuple, hence the outer
// parentheses in the type. Every open needs its close before the end call, innermost first.
GVariant* gnome_metas(SearchService& service, const std::vector<std::string>& ids) {
    GVariantBuilder metas;
    g_variant_builder_init(&metas, G_VARIANT_TYPE("(aa{sv})"));
    g_variant_builder_open(&metas, G_VARIANT_TYPE("aa{sv}"));
    for (const auto& meta : service.metas(ids)) {
        g_variant_builder_open(&metas, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&metas, "{sv}", "id", g_variant_new_string(meta.id.c_str()));
        g_variant_builder_add(&metas, "{sv}", "name", g_variant_new_string(meta.name.c_str()));
        g_variant_builder_add(&metas, "{sv}", "description", g_variant_new_string(meta.description.c_str()));
        if (GVariant* icon = serialised_icon(meta)) g_variant_builder_add(&metas, "{sv}", "icon", icon);
        // An answer is copied when chosen, as the desktop's own calculator does.
        if (meta.id.starts_with(answer_prefix))
            g_variant_builder_add(&metas, "{sv}", "clipboardText", g_variant_new_string(meta.name.c_str()));
        g_variant_builder_close(&metas);
    }
    g_variant_builder_close(&metas);
    return g_variant_builder_end(&metas);
}

// Searches and describes in one go, because a KRunner match carries its name, icon and subtext
// with it.
GVariant* krunner_matches(SearchService& service, const std::string& query) {
    const auto ids = service.results(query);
    const auto metas = service.metas(ids);
    GVariantBuilder matches;
    g_variant_builder_init(&matches, G_VARIANT_TYPE("(a(sssida{sv}))"));
    g_variant_builder_open(&matches, G_VARIANT_TYPE("a(sssida{sv})"));
    // KRunner is given a number instead of an order, so the service's order is turned into falling
    // relevance: 1.0, 0.99, 0.98. The floor of 0.01 keeps it positive on long lists, where results
    // from about the hundredth on then tie.
    double relevance = 1.0;
    for (const auto& meta : metas) {
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "subtext", g_variant_new_string(meta.description.c_str()));
        const bool answer = meta.id.starts_with(answer_prefix);
        // This field is a plain string, a path or a theme name, so icon bytes cannot be sent here
        // and such a result shows its `icon_name`.
        const std::string icon = meta.icon_file.empty() ? meta.icon_name : meta.icon_file;
        g_variant_builder_add(&matches, "(sssida{sv})", meta.id.c_str(), meta.name.c_str(), icon.c_str(),
                              answer ? kExactMatch : kPossibleMatch, relevance, &properties);
        relevance = std::max(0.01, relevance - 0.01);
    }
    g_variant_builder_close(&matches);
    return g_variant_builder_end(&matches);
}

// Runs on the main context of the thread that registered the objects, so a slow search holds up
// the next call. Each invocation wants exactly one reply, and a method added to the description
// needs its own branch here.
void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto& exported = *static_cast<Exported*>(data);
    SearchService& service = *exported.service;
    if (exported.touched) exported.touched();
    const std::string name(method);
    if (std::string_view(interface) == "org.gnome.Shell.SearchProvider2") {
        if (name == "GetInitialResultSet" || name == "GetSubsearchResultSet") {
            // A subsearch carries the previous results as its first argument. They are ignored and
            // the terms, the second argument, are searched afresh, so both methods give the same
            // ids for the same terms.
            GVariant* terms = g_variant_get_child_value(parameters, name == "GetInitialResultSet" ? 0 : 1);
            const auto ids = service.results(SearchService::query_of(strings_of(terms)));
            g_variant_unref(terms);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@as)", strings_variant(ids)));
        } else if (name == "GetResultMetas") {
            GVariant* ids = g_variant_get_child_value(parameters, 0);
            GVariant* metas = gnome_metas(service, strings_of(ids));
            g_variant_unref(ids);
            g_dbus_method_invocation_return_value(invocation, metas);
        } else if (name == "ActivateResult") {
            const gchar* id = nullptr;
            GVariant* terms = nullptr;
            guint32 timestamp = 0;
            // "&s" borrows the id from `parameters`, while "@as" hands over a reference that has
            // to be released. The id is used before the reply is sent, as replying gives up the
            // invocation that keeps the parameters alive.
            g_variant_get(parameters, "(&s@asu)", &id, &terms, &timestamp);
            service.activate(id, SearchService::query_of(strings_of(terms)), timestamp);
            g_variant_unref(terms);
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else if (name == "LaunchSearch") {
            GVariant* terms = nullptr;
            guint32 timestamp = 0;
            g_variant_get(parameters, "(@asu)", &terms, &timestamp);
            const std::string query = SearchService::query_of(strings_of(terms));
            g_variant_unref(terms);
            // No result was chosen here, so an id is made from the prefix and the query, and the
            // request takes the same way through activate as a chosen result.
            service.activate(std::string(open_window_prefix) + query, query, timestamp);
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
        return;
    }
    // Just two interfaces are registered, so what arrives here is KRunner's.
    if (name == "Actions") {
        // An empty array has no element to tell its type, so the text spells it out; the trailing
        // comma makes a tuple of one.
        g_dbus_method_invocation_return_value(invocation, g_variant_new_parsed("(@a(sss) [],)"));
    } else if (name == "Config") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new_parsed("(@a{sv} {},)"));
    } else if (name == "Match") {
        const gchar* query = nullptr;
        g_variant_get(parameters, "(&s)", &query);
        g_dbus_method_invocation_return_value(invocation, krunner_matches(service, query));
    } else if (name == "Run") {
        const gchar* id = nullptr;
        const gchar* action = nullptr;
        g_variant_get(parameters, "(&s&s)", &id, &action);
        // Run brings neither the query nor a timestamp, so the id alone has to say what to do. The
        // action id is not used, in keeping with the empty list that Actions returns.
        service.activate(id, "", 0);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
        // Teardown needs no work but still gets its empty reply.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

// The property handlers are null because neither interface declares properties.
const GDBusInterfaceVTable kVTable = {on_method_call, nullptr, nullptr, {}};

}  // namespace

// Returns false with `error` set as soon as one interface cannot be registered; one registered
// before it stays in place, and the provider's main loop then quits.
bool export_search_objects(GDBusConnection* connection, SearchService& service, std::function<void()> touched,
                           GError** error) {
    // Parsed once, on the first call. The parse error is not collected, so an edit to the
    // description must keep it well formed.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // Lives as long as the process: the objects are never taken back.
    auto* exported = new Exported{&service, std::move(touched)};
    // The interface list ends with a null pointer. Both registrations share the same `exported`,
    // and no function to free it is given.
    for (GDBusInterfaceInfo** interface = node->interfaces; *interface != nullptr; ++interface) {
        if (g_dbus_connection_register_object(connection, search_object_path, *interface, &kVTable, exported, nullptr,
                                              error) == 0)
            return false;
    }
    return true;
}

}  // namespace quenzar::search
