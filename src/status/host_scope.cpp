/*
 * Decides whether a host is the user's own, from its name when that suffices and otherwise from
 * the addresses a resolver returns. Either way classify() packs the callback in a heap Lookup that
 * travels to a later main-loop callback and is freed with it. One cancellable, shared by the
 * classifier and its Lookups, silences pending answers once the classifier is destroyed.
 */
#include "status/host_scope.hpp"

#include "status/service_address.hpp"

namespace quenzar {

struct ResolverClassifier::Lookup {
    Done done;
    GCancellable* cancellable;  // cancelled when the classifier goes
    bool own = false;
    // Each Lookup owns one reference, so the cancellable outlives the classifier while an answer
    // is pending.
    ~Lookup() { g_object_unref(cancellable); }
};

// g_resolver_get_default() hands over a reference, so a given resolver is referenced too and the
// destructor can unref either alike.
ResolverClassifier::ResolverClassifier(GResolver* resolver)
    : resolver_(resolver != nullptr ? G_RESOLVER(g_object_ref(resolver)) : g_resolver_get_default()),
      cancellable_(g_cancellable_new()) {}

ResolverClassifier::~ResolverClassifier() {
    // Lookups still running answer nobody.
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    g_object_unref(resolver_);
}

void ResolverClassifier::classify(const std::string& host, Done done) {
    const HostScope scope = host_scope_by_name(host);
    if (scope != HostScope::ask_resolver) {
        // Answered from the main loop all the same, so callers see one way of answering.
        GSource* idle = g_idle_source_new();
        g_source_set_callback(
            idle,
            [](gpointer data) -> gboolean {
                auto* lookup = static_cast<Lookup*>(data);
                if (!g_cancellable_is_cancelled(lookup->cancellable)) lookup->done(lookup->own);
                return G_SOURCE_REMOVE;
            },
            new Lookup{std::move(done), G_CANCELLABLE(g_object_ref(cancellable_)), scope == HostScope::own},
            [](gpointer data) { delete static_cast<Lookup*>(data); });
        g_source_attach(idle, g_main_context_get_thread_default());
        g_source_unref(idle);
        return;
    }
    g_resolver_lookup_by_name_async(
        resolver_, host.c_str(), cancellable_,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Lookup> lookup(static_cast<Lookup*>(data));
            GError* error = nullptr;
            GList* addresses = g_resolver_lookup_by_name_finish(G_RESOLVER(source), result, &error);
            if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                g_error_free(error);
                return;
            }
            g_clear_error(&error);
            // A failed lookup leaves the list null and so gives false; one private and one public
            // address also give false.
            bool own = addresses != nullptr;
            for (GList* item = addresses; item != nullptr; item = item->next) {
                own = own && is_private_address(G_INET_ADDRESS(item->data));
            }
            g_resolver_free_addresses(addresses);
            lookup->done(own);
        },
        new Lookup{std::move(done), G_CANCELLABLE(g_object_ref(cancellable_))});
}

}  // namespace quenzar
