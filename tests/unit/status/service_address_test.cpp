// Which hosts are the user's own, and where a service lives.

#include "status/service_address.hpp"

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "status/host_scope.hpp"

namespace quenzar {
namespace {

TEST(PrivateAddress, TheUsersOwnNetworks) {
    const struct {
        const char* address;
        bool own;
    } cases[] = {
        {"127.0.0.1", true},
        {"127.255.0.9", true},
        {"10.0.0.1", true},
        {"172.16.0.1", true},
        {"172.31.255.254", true},
        {"172.32.0.1", false},
        {"172.15.255.255", false},
        {"192.168.1.20", true},
        {"192.169.0.1", false},
        {"169.254.3.4", true},
        {"100.64.0.1", true},
        {"100.127.255.254", true},
        {"100.63.255.255", false},
        {"100.128.0.1", false},
        {"0.0.0.0", true},
        {"8.8.8.8", false},
        {"93.184.216.34", false},
        {"::1", true},
        {"fe80::1", true},
        {"febf::1", true},
        {"fec0::1", true},
        {"fc00::1", true},
        {"fd12:3456::1", true},
        {"fe00::1", false},
        {"2001:db8::1", false},
        {"2a00:1450::1", false},
        {"::ffff:192.168.0.1", true},
        {"::ffff:8.8.8.8", false},
        {"[fd00::1]", true},
        {"nas.lan", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(is_private_address(c.address), c.own);
    }
}

TEST(HostScope, WhatTheNameSays) {
    // The verdict uses the text alone, ignoring case and a final dot. Suffixes count by whole
    // labels: printer.lan is own, but example.plan, which merely ends in the same letters, goes to
    // the resolver. A single label such as plan is own.
    const struct {
        const char* host;
        HostScope scope;
    } cases[] = {
        {"192.168.1.2", HostScope::own},
        {"[::1]", HostScope::own},
        {"8.8.4.4", HostScope::public_},
        {"[2001:db8::2]", HostScope::public_},
        {"nas", HostScope::own},
        {"localhost", HostScope::own},
        {"NAS.Local", HostScope::own},
        {"nas.local.", HostScope::own},
        {"printer.lan", HostScope::own},
        {"router.home.arpa", HostScope::own},
        {"grafana.internal", HostScope::own},
        {"app.localhost", HostScope::own},
        {"plan", HostScope::own},
        {"example.plan", HostScope::ask_resolver},
        {"mylan.com", HostScope::ask_resolver},
        {"nas.example.com", HostScope::public_},
        {"local.corp.test", HostScope::ask_resolver},
        {"shop.example.invalid", HostScope::public_},
        {"example.org", HostScope::public_},
        {"mail.example.org", HostScope::public_},
        {"giornale.example", HostScope::public_},
        {"myexample.org", HostScope::ask_resolver},
        {"site.test", HostScope::ask_resolver},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(host_scope_by_name(c.host), c.scope);
    }
}

TEST(ServiceOrigin, SchemeHostAndPortWithTheSchemesOwnPort) {
    // A missing port is filled from the scheme, so http gives 80. The host comes out in lower
    // case, without brackets, user part or final dot, which lets two spellings of one server
    // compare equal. Other schemes and URLs without a host give nothing.
    const struct {
        const char* url;
        std::optional<ServiceOrigin> origin;
    } cases[] = {
        {"http://NAS.lan/x", ServiceOrigin{"http", "nas.lan", 80}},
        {"HTTPS://nas.lan:443/", ServiceOrigin{"https", "nas.lan", 443}},
        {"https://nas.lan:8443/a?b", ServiceOrigin{"https", "nas.lan", 8443}},
        {"http://me:pw@[fd00::5]:8080/", ServiceOrigin{"http", "fd00::5", 8080}},
        {"http://nas.lan./", ServiceOrigin{"http", "nas.lan", 80}},
        {"ftp://nas.lan/", std::nullopt},
        {"http:///x", std::nullopt},
        {"nas.lan", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(service_origin(c.url), c.origin);
    }
    // An IPv6 host gets its brackets back here, since its own colons would otherwise run into the
    // port.
    EXPECT_EQ(ServiceOrigin({"https", "fd00::5", 8443}).endpoint(), "[fd00::5]:8443");
    EXPECT_EQ(ServiceOrigin({"http", "nas.lan", 80}).endpoint(), "nas.lan:80");
}

// A resolver that knows a few names and counts the questions; it sends nothing anywhere.
struct TableResolver {
    // Has to be the first member, because GObject uses a pointer to this struct as a pointer to
    // its parent.
    GResolver parent;
};
struct TableResolverClass {
    GResolverClass parent;
};
G_DEFINE_TYPE(TableResolver, table_resolver, G_TYPE_RESOLVER)

std::map<std::string, std::vector<std::string>>& resolver_table() {
    // Static because the resolver's callbacks carry no test data. It outlives each test, so a test
    // that fills it assigns the whole table first.
    static std::map<std::string, std::vector<std::string>> table;
    return table;
}
std::vector<std::string>& resolver_asked() {
    static std::vector<std::string> asked;
    return asked;
}

// Records the question, then answers from the table through a GTask. GTask delivers the callback
// on a later turn of the main loop, so the caller never gets an answer from within its own call,
// as with a real lookup.
void table_lookup_async(GResolver* resolver, const gchar* hostname, GCancellable* cancellable,
                        GAsyncReadyCallback callback, gpointer data) {
    resolver_asked().push_back(hostname);
    GTask* task = g_task_new(resolver, cancellable, callback, data);
    auto found = resolver_table().find(hostname);
    if (found == resolver_table().end()) {
        g_task_return_new_error(task, G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, "not found");
    } else {
        GList* addresses = nullptr;
        for (const auto& text : found->second) {
            addresses = g_list_append(addresses, g_inet_address_new_from_string(text.c_str()));
        }
        // The list and its addresses belong to the task until someone takes them with finish; the
        // destroy function frees them if nobody does, for instance after a cancel.
        g_task_return_pointer(task, addresses, reinterpret_cast<GDestroyNotify>(g_resolver_free_addresses));
    }
    // Drops only this function's reference; the pending answer keeps the task alive until the
    // callback has run.
    g_object_unref(task);
}

GList* table_lookup_finish(GResolver*, GAsyncResult* result, GError** error) {
    return static_cast<GList*>(g_task_propagate_pointer(G_TASK(result), error));
}

void table_resolver_class_init(TableResolverClass* klass) {
    GResolverClass* resolver = G_RESOLVER_CLASS(klass);
    resolver->lookup_by_name_async = table_lookup_async;
    resolver->lookup_by_name_finish = table_lookup_finish;
}
void table_resolver_init(TableResolver*) {}

// Asks about the hosts and turns the main loop until each has a verdict. The hosts must differ
// from one another: a repeated one fills a single map entry, so the count would never reach
// hosts.size() and the wait would last its full 10 s.
std::map<std::string, bool> classify_all(HostClassifier& classifier, const std::vector<std::string>& hosts) {
    std::map<std::string, bool> verdicts;
    for (const auto& host : hosts) {
        classifier.classify(host, [&verdicts, host](bool own) { verdicts[host] = own; });
    }
    const gint64 end = g_get_monotonic_time() + 10'000'000;
    while (verdicts.size() < hosts.size() && g_get_monotonic_time() < end) {
        // The turn doesn't block, so the deadline is checked even when no event comes.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    EXPECT_EQ(verdicts.size(), hosts.size());
    return verdicts;
}

TEST(ResolverClassifier, ANameIsOwnWhenEveryAddressItResolvesToIs) {
    // split.test mixes a private and a public address, and one public address is enough for false.
    // gone.test is left out of the table, so its lookup fails, which also counts as not own.
    resolver_table() = {
        {"nas.home.test", {"192.168.1.5"}},
        {"vpn.home.test", {"100.100.1.1", "fd7a:115c::1"}},
        {"split.test", {"192.168.1.5", "203.0.113.9"}},
        {"shop.test", {"203.0.113.10"}},
    };
    resolver_asked().clear();
    GResolver* resolver = G_RESOLVER(g_object_new(table_resolver_get_type(), nullptr));
    ResolverClassifier classifier(resolver);
    // From here on the classifier must hold its own reference, or the lookups below would use a
    // freed resolver.
    g_object_unref(resolver);
    const auto verdicts = classify_all(
        classifier, {"nas.home.test", "vpn.home.test", "split.test", "shop.test", "gone.test", "nas.lan", "10.1.1.1"});
    EXPECT_EQ(verdicts, (std::map<std::string, bool>{{"nas.home.test", true},
                                                     {"vpn.home.test", true},
                                                     {"split.test", false},
                                                     {"shop.test", false},
                                                     {"gone.test", false},
                                                     {"nas.lan", true},
                                                     {"10.1.1.1", true}}));
    // Names that say enough by themselves are never looked up.
    EXPECT_THAT(resolver_asked(), ::testing::UnorderedElementsAre("nas.home.test", "vpn.home.test", "split.test",
                                                                  "shop.test", "gone.test"));
}

TEST(ResolverClassifier, LoopbackAndInvalidNamesNeedNoLookup) {
    ResolverClassifier classifier;
    const auto verdicts = classify_all(classifier, {"localhost", "quenzar-check.invalid", "127.0.0.1"});
    EXPECT_EQ(verdicts, (std::map<std::string, bool>{
                            {"localhost", true}, {"quenzar-check.invalid", false}, {"127.0.0.1", true}}));
}

TEST(ResolverClassifier, AnswersNobodyOnceGone) {
    resolver_table() = {{"nas.home.test", {"192.168.1.5"}}};
    GResolver* resolver = G_RESOLVER(g_object_new(table_resolver_get_type(), nullptr));
    bool answered = false;
    {
        // The inner block destroys the classifier before the main loop turns. One question waits
        // on the resolver and the other is settled by name, so this also shows that a known
        // verdict isn't given from within classify.
        ResolverClassifier classifier(resolver);
        classifier.classify("nas.home.test", [&answered](bool) { answered = true; });
        classifier.classify("nas.lan", [&answered](bool) { answered = true; });
    }
    g_object_unref(resolver);
    for (int i = 0; i < 100; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace quenzar
