// The Wi-Fi reader against a stand-in NetworkManager on a private session bus (dbus-run-session,
// see CMakeLists.txt): a device with its active access point, served from a thread of its own
// over a connection of its own, as the real service would be.

#include "monitor/wifi_reader.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/main_loop.hpp"

namespace quenzar {
namespace {

// Runs a small D-Bus service on a second thread and checks what the reader reports as that service
// changes. A test changes the fake's state, which is stored under a mutex and then signalled; the
// reader's side moves only while the test iterates the default main context, through iterate_until
// or run_pending. Calls and property reads are counted on the service's thread, which lets a test
// prove that the reader stayed silent. The last test calls ssid_text directly and needs no bus.
constexpr const char* kService = "org.freedesktop.NetworkManager";
constexpr const char* kDevicePath = "/org/freedesktop/NetworkManager/Devices/3";
constexpr const char* kFirstPoint = "/org/freedesktop/NetworkManager/AccessPoint/1";
constexpr const char* kSecondPoint = "/org/freedesktop/NetworkManager/AccessPoint/2";

using testing::iterate_until;

// Dispatches what is ready and returns without blocking, so a message still on its way is not
// waited for. Tests that need it to have arrived make a synchronous call first.
void run_pending() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

struct AccessPoint {
    // Raw bytes, not necessarily UTF-8, and possibly with a zero byte inside.
    std::string ssid;
    // Sent as a D-Bus byte, so only 0 to 255 survives the cast.
    unsigned strength = 0;
};

// NetworkManager as far as the reader needs it: GetDeviceByIpIface, a wireless device with
// ActiveAccessPoint and access points with Ssid and Strength, each change signalled with
// org.freedesktop.DBus.Properties.PropertiesChanged. Counts every call it answers.
class FakeNetworkManager {
public:
    // The points are filled in before the thread exists and so need no lock. Waiting for ready
    // means that, once the constructor returns, the objects are registered, the name has been
    // requested, and loop_ and connection_ can be used from the test's thread.
    FakeNetworkManager() {
        points_[kFirstPoint] = {"Casa", 72};
        points_[kSecondPoint] = {"Ufficio", 40};
        std::promise<void> ready;
        thread_ = std::thread([this, &ready] { serve(ready); });
        ready.get_future().wait();
    }
    // Quitting the loop lets serve() go on to its cleanup, and the join waits for it. The
    // connection is closed by then, so the bus gives the name up and a later test can request it.
    ~FakeNetworkManager() {
        g_main_loop_quit(loop_);
        thread_.join();
    }

    // The new value is stored before the signal goes out, so a reader that answers the signal by
    // reading the property gets the new one. The lock is released before emit(), whose flush
    // blocks, so that the service's thread can go on answering meanwhile.
    void set_strength(const std::string& point, unsigned strength) {
        {
            const std::lock_guard lock(mutex_);
            points_[point].strength = strength;
        }
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&changed, "{sv}", "Strength", g_variant_new_byte(static_cast<guchar>(strength)));
        emit(point, "org.freedesktop.NetworkManager.AccessPoint", &changed);
    }

    // Same order as set_strength: state first, then the signal outside the lock. The point's own
    // name and strength are not in the signal, only its path, so a reader has to ask for them.
    void set_active(const std::string& point) {
        {
            const std::lock_guard lock(mutex_);
            active_ = point;
        }
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&changed, "{sv}", "ActiveAccessPoint", g_variant_new_object_path(point.c_str()));
        emit(kDevicePath, "org.freedesktop.NetworkManager.Device.Wireless", &changed);
    }

    // Sends no signal, so a test calls it before follow(); a reader that already holds the name
    // would not hear of the change.
    void set_ssid_bytes(const std::string& point, const std::string& ssid) {
        const std::lock_guard lock(mutex_);
        points_[point].ssid = ssid;
    }

    // Reads the counter directly, without a round trip, so calls still on their way to the service
    // are not in it.
    int calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

    // The calls so far but this one, answered on the service's thread after every call sent before
    // it on the same connection.
    int calls_after_sync(GDBusConnection* connection) const {
        GVariant* reply = g_dbus_connection_call_sync(
            connection, kService, "/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager", "Version",
            nullptr, G_VARIANT_TYPE("(i)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        // A failed call gives -1, which no real count can equal, so it shows up as a mismatch in
        // the tests.
        if (reply == nullptr) return -1;
        int count = 0;
        g_variant_get(reply, "(i)", &count);
        g_variant_unref(reply);
        return count;
    }

private:
    // Called on the test's thread, which GDBusConnection allows. The null destination broadcasts
    // the signal, and the null for "as" makes an empty list of invalidated properties.
    // g_variant_new consumes the builder, so callers have nothing to clear. The flush makes sure
    // the signal has left before the test goes on.
    void emit(const std::string& path, const char* interface, GVariantBuilder* changed) {
        g_dbus_connection_emit_signal(connection_, nullptr, path.c_str(), "org.freedesktop.DBus.Properties",
                                      "PropertiesChanged", g_variant_new("(sa{sv}as)", interface, changed, nullptr),
                                      nullptr);
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    }

    void serve(std::promise<void>& ready) {
        GMainContext* context = g_main_context_new();
        // Must come before the objects are registered: GDBus delivers their calls to the context
        // that is the thread's default at that moment. Without it they would wait on the main
        // context that the test itself iterates.
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        // Opens a connection of its own where g_bus_get_sync would return the one shared by the
        // whole process, the one session() uses.
        connection_ = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        // The order of the interfaces matters, as they are picked by index below: 0 is the
        // manager, 1 the wireless device, 2 the access point.
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node>"
            "<interface name='org.freedesktop.NetworkManager'>"
            "<method name='GetDeviceByIpIface'><arg type='s' direction='in'/><arg type='o' direction='out'/></method>"
            "<method name='Version'><arg type='i' direction='out'/></method></interface>"
            "<interface name='org.freedesktop.NetworkManager.Device.Wireless'>"
            "<property name='ActiveAccessPoint' type='o' access='read'/></interface>"
            "<interface name='org.freedesktop.NetworkManager.AccessPoint'>"
            "<property name='Ssid' type='ay' access='read'/><property name='Strength' type='y' access='read'/>"
            "</interface></node>",
            nullptr);
        // The third entry, the property setter, stays null because the XML declares each property
        // read-only.
        static const GDBusInterfaceVTable vtable = {call, get_property, nullptr, {}};
        std::vector<guint> objects;
        objects.push_back(g_dbus_connection_register_object(connection_, "/org/freedesktop/NetworkManager",
                                                            node->interfaces[0], &vtable, this, nullptr, nullptr));
        objects.push_back(g_dbus_connection_register_object(connection_, kDevicePath, node->interfaces[1], &vtable,
                                                            this, nullptr, nullptr));
        for (const char* point : {kFirstPoint, kSecondPoint}) {
            objects.push_back(g_dbus_connection_register_object(connection_, point, node->interfaces[2], &vtable, this,
                                                                nullptr, nullptr));
        }
        // The name is requested only after the objects are registered, so a client that wakes when
        // the name appears finds them in place.
        GVariant* owned = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", kService, 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (owned != nullptr) g_variant_unref(owned);
        ready.set_value();
        // Blocks here, answering calls, until the destructor quits the loop.
        g_main_loop_run(loop_);
        for (const guint object : objects) g_dbus_connection_unregister_object(connection_, object);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
        g_dbus_node_info_unref(node);
        g_main_loop_unref(loop_);
        // The context has to be popped on the thread that pushed it, before the last reference is
        // dropped.
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeNetworkManager*>(data);
        const std::lock_guard lock(self->mutex_);
        // The count itself is not counted.
        if (std::string(method) == "Version") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(i)", self->calls_));
            return;
        }
        // Counted before the name is checked, so a refused lookup counts too; the test with the
        // unknown interface waits for exactly that.
        ++self->calls_;
        const gchar* name = nullptr;
        // "&s" borrows the string from the parameters, so it is not freed.
        g_variant_get(parameters, "(&s)", &name);
        if (std::string(name) != "wlan0") {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.NetworkManager.UnknownDevice",
                                                       "No device found for the requested iface.");
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kDevicePath));
    }

    // GDBus also answers a GetAll through this getter, once per property, so the count is of
    // properties read and not of messages.
    static GVariant* get_property(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                                  const gchar* property, GError**, gpointer data) {
        auto* self = static_cast<FakeNetworkManager*>(data);
        const std::lock_guard lock(self->mutex_);
        ++self->calls_;
        const std::string name = property;
        if (name == "ActiveAccessPoint") return g_variant_new_object_path(self->active_.c_str());
        const AccessPoint& point = self->points_[path];
        if (name == "Strength") return g_variant_new_byte(static_cast<guchar>(point.strength));
        // The length is passed explicitly, so a zero byte inside the name does not cut it short.
        return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, point.ssid.data(), point.ssid.size(), 1);
    }

    // Guards points_, active_ and calls_, which both threads use. Mutable so that calls() can stay
    // const.
    mutable std::mutex mutex_;
    std::map<std::string, AccessPoint> points_;
    std::string active_ = kFirstPoint;
    int calls_ = 0;
    // Started in the constructor's body, when the members declared below it are already
    // initialised; otherwise their null defaults could overwrite what serve() stores.
    std::thread thread_;
    // This and connection_ are written by the service's thread before ready is set, so the test's
    // thread may read them without the lock.
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
};

// Fetched once and kept for the life of the process.
GDBusConnection* session() {
    static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return bus;
}

class WifiReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(session(), nullptr) << "run under dbus-run-session";
        // A warning from the reader (no service, an unknown device) fails the test.
        g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL));
    }
    // Runs after the test's own reader and service are destroyed, so callbacks they leave ready
    // are dispatched here and not in the next test.
    void TearDown() override { run_pending(); }
};

// Compares name and strength together, so a reader that has taken over only one of them does not
// count as done.
bool reports(const WifiReader& reader, const std::string& name, unsigned strength) {
    const auto now = reader.current();
    return now && now->name == name && now->strength == strength;
}

TEST_F(WifiReaderTest, ReportsTheNetworkThenFollowsItsChanges) {
    FakeNetworkManager service;
    WifiReader reader(G_BUS_TYPE_SESSION);
    EXPECT_FALSE(reader.current());
    reader.follow("wlan0");
    ASSERT_TRUE(iterate_until([&] { return reports(reader, "Casa", 72); }));

    // Expected at 31 with the name unchanged: a change of strength alone must not lose the
    // network.
    service.set_strength(kFirstPoint, 31);
    ASSERT_TRUE(iterate_until([&] { return reports(reader, "Casa", 31); }));

    // Roamed to another access point: its own name and strength, then its own changes only.
    service.set_active(kSecondPoint);
    ASSERT_TRUE(iterate_until([&] { return reports(reader, "Ufficio", 40); }));
    service.set_strength(kFirstPoint, 99);
    service.set_strength(kSecondPoint, 55);
    ASSERT_TRUE(iterate_until([&] { return reports(reader, "Ufficio", 55); }));

    // Disconnected: NetworkManager's "/" for no access point.
    service.set_active("/");
    ASSERT_TRUE(iterate_until([&] { return !reader.current(); }));
}

TEST_F(WifiReaderTest, AsksNothingWhileTheLinkIsNotWifi) {
    FakeNetworkManager service;
    WifiReader reader(G_BUS_TYPE_SESSION);
    reader.follow(std::nullopt);
    run_pending();
    EXPECT_EQ(service.calls_after_sync(session()), 0);

    reader.follow("wlan0");
    ASSERT_TRUE(iterate_until([&] { return reports(reader, "Casa", 72); }));
    // The baseline for the second half: after the reader stops following, the count must still be
    // this one.
    const int asked = service.calls_after_sync(session());
    EXPECT_GT(asked, 0);

    // Back on the cable: at once nothing to show, and the service's changes reach nobody.
    reader.follow(std::nullopt);
    // Checked before the main context runs again, so follow() itself has to clear the value.
    EXPECT_FALSE(reader.current());
    run_pending();
    service.set_strength(kFirstPoint, 10);
    service.set_active(kSecondPoint);
    // The signals reach this connection before the answer; anything they set off is sent next.
    (void)service.calls_after_sync(session());
    run_pending();
    EXPECT_EQ(service.calls_after_sync(session()), asked);
    EXPECT_FALSE(reader.current());
}

TEST_F(WifiReaderTest, SsidBytesThatAreNotTextAreEscaped) {
    FakeNetworkManager service;
    // The length 8 counts the zero byte; without it the string would end after four. The "<b>" is
    // expected back unchanged, since only bytes that are not text are escaped.
    service.set_ssid_bytes(kFirstPoint, std::string("caf\xe9\x00<b>", 8));
    WifiReader reader(G_BUS_TYPE_SESSION);
    reader.follow("wlan0");
    ASSERT_TRUE(iterate_until([&] { return reports(reader, "caf\\xe9\\x00<b>", 72); }));
}

TEST_F(WifiReaderTest, AnInterfaceTheServiceDoesNotKnowGivesNothing) {
    FakeNetworkManager service;
    WifiReader reader(G_BUS_TYPE_SESSION);
    reader.follow("wlan9");
    // The lookup was asked and refused; nothing came of it.
    ASSERT_TRUE(iterate_until([&] { return service.calls() >= 1; }));
    run_pending();
    EXPECT_FALSE(reader.current());
    // The next interface is looked up afresh.
    reader.follow("wlan0");
    ASSERT_TRUE(iterate_until([&] { return reports(reader, "Casa", 72); }));
}

TEST_F(WifiReaderTest, WithoutNetworkManagerNothingAndNoComplaint) {
    WifiReader reader(G_BUS_TYPE_SESSION);
    reader.follow("wlan0");
    // The reader watches the name: a round trip through the bus lets its watch settle.
    for (int i = 0; i < 3; ++i) {
        GVariant* reply = g_dbus_connection_call_sync(session(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply != nullptr) g_variant_unref(reply);
        run_pending();
    }
    EXPECT_FALSE(reader.current());

    // The service starting later is taken up.
    FakeNetworkManager service;
    ASSERT_TRUE(iterate_until([&] { return reports(reader, "Casa", 72); }));
}

struct SsidCase {
    std::string bytes;
    std::string text;
};

// Escapes work byte by byte: the C1 control takes two bytes in UTF-8 and becomes two escapes,
// while the valid multi-byte "è" and "☕" pass through whole. The first two bytes of a three-byte
// character are not valid on their own and are escaped as well.
TEST(SsidText, TextStaysAndEverythingElseIsEscaped) {
    const std::vector<SsidCase> cases = {
        {"Casa", "Casa"},
        {"Caffè Wi-Fi ☕", "Caffè Wi-Fi ☕"},
        {"", ""},
        {"caf\xe9", "caf\\xe9"},              // Latin-1, not UTF-8
        {std::string("a\0b", 3), "a\\x00b"},  // a control byte
        {"tab\there", "tab\\x09here"},
        {"back\\slash", "back\\x5cslash"},  // so an escape cannot be forged
        {"\xc2\x85", "\\xc2\\x85"},         // a C1 control in UTF-8
        {"\xe2\x82", "\\xe2\\x82"},         // cut short
    };
    for (const auto& c : cases) EXPECT_EQ(ssid_text(c.bytes), c.text) << c.text;
}

}  // namespace
}  // namespace quenzar
