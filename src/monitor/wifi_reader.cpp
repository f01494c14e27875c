/*
 * Learns the name and strength of a Wi-Fi link from NetworkManager over D-Bus and keeps the latest
 * values ready for other threads. follow() records the wanted interface and schedules apply() on
 * the main context; from there callbacks form a chain: got_bus, appeared, got_device,
 * got_active_point, take_point, got_point. device_changed and point_changed feed later changes
 * into the same state. The calling threads and the context share the wanted interface and the last
 * signal under one mutex. Two generation counters cut off replies whose device or access point has
 * been dropped since the request.
 */
#include "monitor/wifi_reader.hpp"

#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

#include "common/utf8.hpp"

namespace quenzar {

namespace {

// This string serves as the bus name and also as the interface of the manager object, so
// appeared() passes it twice in one call.
constexpr const char* kService = "org.freedesktop.NetworkManager";
constexpr const char* kManagerPath = "/org/freedesktop/NetworkManager";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kWireless = "org.freedesktop.NetworkManager.Device.Wireless";
constexpr const char* kAccessPoint = "org.freedesktop.NetworkManager.AccessPoint";

// Decides whether a name can be shown as it is. An empty name passes and stays empty.
bool printable_utf8(std::string_view bytes) {
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (p < end) {
        const auto byte = static_cast<unsigned char>(*p);
        // The backslash is refused although it is printable: ssid_text uses it for escapes, so a
        // name that really contains the four characters \x0a must not look like one with an
        // escaped newline.
        if (byte < 0x20 || byte == 0x7F || byte == '\\') return false;
        std::size_t invalid = 0;
        const std::size_t length = utf8_sequence(p, end, invalid);
        if (length == 0) return false;
        // C1 controls (U+0080 to U+009F) hide as two-byte sequences.
        if (byte == 0xC2 && static_cast<unsigned char>(p[1]) < 0xA0) return false;
        p += length;
    }
    return true;
}

}  // namespace

// One unfit byte switches the whole name to escapes, valid multi-byte characters included: an
// e-acute followed by a newline becomes \xc3\xa9\x0a. A byte grows to four characters at most,
// which is what the reserve allows for.
std::string ssid_text(std::string_view bytes) {
    if (printable_utf8(bytes)) return std::string(bytes);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 4);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text.push_back(c);
        } else {
            text.append("\\x");
            // High half first: 0xE9 gives digit 14, "e", then digit 9, so \xe9.
            text.push_back(kDigits[byte >> 4]);
            text.push_back(kDigits[byte & 0xF]);
        }
    }
    return text;
}

// Everything below runs with the context acquired (its main loop's thread, or a thread that could
// acquire it for g_main_context_invoke), but for `mutex` and what it guards. Callbacks
// hold a weak reference with the generation they were started in: a reply that arrives after
// the reader moved on (or is gone) is dropped.
struct WifiReader::State {
    GBusType bus_type = G_BUS_TYPE_SYSTEM;
    // A reference held by the state and released by the destructor's cleanup function, after the
    // state itself is deleted.
    GMainContext* context = nullptr;

    mutable std::mutex mutex;
    std::optional<std::string> wanted;     // guarded
    std::optional<WirelessSignal> signal;  // guarded
    // Lets member functions hand out weak references to their own object; a shared one here would
    // keep the state alive for good.
    std::weak_ptr<State> self;

    GDBusConnection* connection = nullptr;
    bool connecting = false;
    // The interface now being worked on, as against `wanted`, the last one asked for. apply()
    // brings the two together.
    std::optional<std::string> following;
    guint name_watch = 0;
    // The service's unique bus name. Signal subscriptions name it as the sender, so they belong to
    // that one run of the service.
    std::string owner;
    guint device_subscription = 0;
    guint point_subscription = 0;
    std::string point_path;
    std::uint64_t generation = 0;        // bumped whenever the device is dropped
    std::uint64_t point_generation = 0;  // bumped whenever the access point is dropped
    GCancellable* cancellable = nullptr;

    struct Call {
        std::weak_ptr<State> state;
        std::uint64_t generation;
        std::uint64_t point_generation;
    };

    // Stamps a request with the generations of this moment. The caller passes ownership on: a
    // reply callback frees it after one use, a subscription when it ends.
    Call* call() const { return new Call{self, generation, point_generation}; }
    // Returns the state only if the request still matters, and the shared pointer keeps it alive
    // for the rest of the callback. With `point` set, a request stamped with point generation 3 is
    // refused once take_point() has moved the counter to 4; device-level replies ignore that
    // counter.
    static std::shared_ptr<State> live(const Call& call, bool point) {
        auto state = call.state.lock();
        if (!state || state->generation != call.generation) return nullptr;
        if (point && state->point_generation != call.point_generation) return nullptr;
        return state;
    }
    static gpointer weak(const std::shared_ptr<State>& state) { return new std::weak_ptr<State>(state); }
    static void drop_weak(gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); }
    static std::shared_ptr<State> from_weak(gpointer data) { return static_cast<std::weak_ptr<State>*>(data)->lock(); }

    void publish(std::optional<WirelessSignal> value) {
        const std::lock_guard lock(mutex);
        signal = std::move(value);
    }

    // May be called with nothing subscribed, as a zero id means none. It takes the mutex through
    // publish(), so it must not run with the mutex held.
    void drop_point() {
        ++point_generation;
        if (point_subscription != 0) g_dbus_connection_signal_unsubscribe(connection, point_subscription);
        point_subscription = 0;
        point_path.clear();
        publish(std::nullopt);
    }

    // The access point goes first because it was found through the device. Cancelled calls still
    // run their callbacks, which free their Call and are turned away by the new generation.
    void drop_device() {
        drop_point();
        ++generation;
        if (cancellable != nullptr) {
            g_cancellable_cancel(cancellable);
            g_clear_object(&cancellable);
        }
        if (device_subscription != 0) g_dbus_connection_signal_unsubscribe(connection, device_subscription);
        device_subscription = 0;
    }

    // Keeps the bus connection, so the next interface can start at watch() without asking for the
    // bus again.
    void stop() {
        drop_device();
        if (name_watch != 0) g_bus_unwatch_name(name_watch);
        name_watch = 0;
        owner.clear();
    }

    // Takes up what follow() last asked for.
    void apply() {
        // Copied out so that the lock is free before stop(), which reaches publish() and would
        // otherwise lock the same mutex twice.
        std::optional<std::string> asked;
        {
            const std::lock_guard lock(mutex);
            asked = wanted;
        }
        // Requests that pile up collapse here: after follow("a") and follow("b"), the first
        // apply() may already take "b", and the second finds nothing to do.
        if (asked == following) return;
        stop();
        following = std::move(asked);
        if (!following) return;
        if (connection != nullptr) {
            watch();
        } else if (!connecting) {
            // While the bus is still being opened, a further change only updates `following`;
            // got_bus() then uses whatever it holds, so there is one request at a time.
            connecting = true;
            g_bus_get(bus_type, nullptr, got_bus, weak(self.lock()));
        }
    }

    static void got_bus(GObject*, GAsyncResult* result, gpointer data) {
        // The result is collected before the state is checked, since it carries a reference that
        // has to be released even when the reader is gone.
        GDBusConnection* connection = g_bus_get_finish(result, nullptr);
        auto state = from_weak(data);
        drop_weak(data);
        if (!state) {
            if (connection != nullptr) g_object_unref(connection);
            return;
        }
        state->connecting = false;
        // Without a bus there is nothing to learn; the next interface tries again.
        if (connection == nullptr) {
            state->following.reset();
            return;
        }
        state->connection = connection;
        if (state->following) state->watch();
    }

    // The watch outlasts a restart of the service: vanished() clears what was known and appeared()
    // starts the chain afresh. The weak reference is freed by drop_weak when the watch ends.
    void watch() {
        name_watch = g_bus_watch_name_on_connection(connection, kService, G_BUS_NAME_WATCHER_FLAGS_NONE, appeared,
                                                    vanished, weak(self.lock()), drop_weak);
    }

    static void appeared(GDBusConnection*, const gchar*, const gchar* name_owner, gpointer data) {
        auto state = from_weak(data);
        if (!state || !state->following) return;
        state->drop_device();
        state->owner = name_owner;
        // A new object for each appearance, because a cancelled one stays cancelled and would fail
        // the calls made with it.
        state->cancellable = g_cancellable_new();
        // The no-auto-start flag keeps the question from launching the service, and -1 means the
        // default timeout.
        g_dbus_connection_call(state->connection, kService, kManagerPath, kService, "GetDeviceByIpIface",
                               g_variant_new("(s)", state->following->c_str()), G_VARIANT_TYPE("(o)"),
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, state->cancellable, got_device, state->call());
    }

    static void vanished(GDBusConnection*, const gchar*, gpointer data) {
        auto state = from_weak(data);
        if (!state) return;
        state->drop_device();
        state->owner.clear();
    }

    static void got_device(GObject* source, GAsyncResult* result, gpointer data) {
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        // Takes ownership at once, so the Call is freed on the early return as well.
        const std::unique_ptr<Call> call(static_cast<Call*>(data));
        auto state = live(*call, false);
        // Not a device NetworkManager knows (or the service went away): nothing to show.
        if (!state || reply == nullptr) {
            if (reply != nullptr) g_variant_unref(reply);
            return;
        }
        const gchar* path = nullptr;
        // "&o" borrows the text from the reply, so it is copied before the reply is released.
        g_variant_get(reply, "(&o)", &path);
        const std::string device = path;
        g_variant_unref(reply);
        // Subscribed before asking, so no change falls between the answer and the first signal.
        state->device_subscription = g_dbus_connection_signal_subscribe(
            state->connection, state->owner.c_str(), kProperties, "PropertiesChanged", device.c_str(), kWireless,
            G_DBUS_SIGNAL_FLAGS_NONE, device_changed, new Call{state->self, state->generation, 0},
            [](gpointer call) { delete static_cast<Call*>(call); });
        // This answer and the change signals both end in take_point(), which ignores a path it
        // already has, so it does not matter which comes first.
        g_dbus_connection_call(state->connection, kService, device.c_str(), kProperties, "Get",
                               g_variant_new("(ss)", kWireless, "ActiveAccessPoint"), G_VARIANT_TYPE("(v)"),
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, state->cancellable, got_active_point,
                               state->call());
    }

    static void device_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                               GVariant* parameters, gpointer data) {
        // The Call belongs to the subscription and serves many signals, so it is only read here,
        // not freed as in the reply callbacks.
        auto state = live(*static_cast<Call*>(data), false);
        if (!state || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
        GVariant* changed = g_variant_get_child_value(parameters, 1);
        const gchar* path = nullptr;
        // Changes to other properties of the device carry no such entry and are passed over. The
        // borrowed path is copied by take_point() before the dictionary is released.
        if (g_variant_lookup(changed, "ActiveAccessPoint", "&o", &path)) state->take_point(path);
        g_variant_unref(changed);
    }

    static void got_active_point(GObject* source, GAsyncResult* result, gpointer data) {
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        const std::unique_ptr<Call> call(static_cast<Call*>(data));
        auto state = live(*call, false);
        if (state && reply != nullptr) {
            GVariant* value = nullptr;
            g_variant_get(reply, "(v)", &value);
            // "Get" returns a variant that may hold a value of another type, so the type is
            // checked before it is read as a path.
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
                state->take_point(g_variant_get_string(value, nullptr));
            }
            g_variant_unref(value);
        }
        if (reply != nullptr) g_variant_unref(reply);
    }

    void take_point(const std::string& path) {
        // Without this check a repeated path would clear the signal and ask for it all over again.
        if (path == point_path) return;
        drop_point();
        // "/" is NetworkManager's word for none: not joined to any network.
        if (path.empty() || path == "/") return;
        point_path = path;
        // Subscribed before GetAll, so a change during the request is not missed. call() comes
        // after drop_point() and therefore carries the new point generation.
        point_subscription = g_dbus_connection_signal_subscribe(
            connection, owner.c_str(), kProperties, "PropertiesChanged", path.c_str(), kAccessPoint,
            G_DBUS_SIGNAL_FLAGS_NONE, point_changed, call(), [](gpointer call) { delete static_cast<Call*>(call); });
        // The cancellable is the device's, so moving to another access point does not cancel this
        // call; its late reply is dropped by the point generation instead.
        g_dbus_connection_call(connection, kService, path.c_str(), kProperties, "GetAll",
                               g_variant_new("(s)", kAccessPoint), G_VARIANT_TYPE("(a{sv})"),
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable, got_point, call());
    }

    // Reads Ssid and Strength from a property dictionary into `value`; whether either was there.
    static bool read_point(GVariant* properties, WirelessSignal& value) {
        // A missing property leaves its field alone, so a signal carrying Strength alone keeps the
        // name already known.
        bool found = false;
        if (GVariant* ssid = g_variant_lookup_value(properties, "Ssid", G_VARIANT_TYPE_BYTESTRING)) {
            gsize length = 0;
            // An SSID is raw bytes without a terminator, so the length has to come along. The
            // bytes belong to `ssid`, and ssid_text copies them before it is released.
            const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(ssid, &length, 1));
            value.name = ssid_text(std::string_view(bytes, length));
            g_variant_unref(ssid);
            found = true;
        }
        guchar strength = 0;
        if (g_variant_lookup(properties, "Strength", "y", &strength)) {
            // The value arrives as a byte and could reach 255, while the field is a percentage:
            // 130 becomes 100.
            value.strength = strength > 100 ? 100 : strength;
            found = true;
        }
        return found;
    }

    static void got_point(GObject* source, GAsyncResult* result, gpointer data) {
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        const std::unique_ptr<Call> call(static_cast<Call*>(data));
        auto state = live(*call, true);
        if (state && reply != nullptr) {
            GVariant* properties = g_variant_get_child_value(reply, 0);
            WirelessSignal value;
            // With neither property in the answer nothing is published, and current() stays empty
            // rather than giving a blank name at 0 percent.
            if (read_point(properties, value)) state->publish(std::move(value));
            g_variant_unref(properties);
        }
        if (reply != nullptr) g_variant_unref(reply);
    }

    static void point_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                              GVariant* parameters, gpointer data) {
        auto state = live(*static_cast<Call*>(data), true);
        if (!state || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
        GVariant* changed = g_variant_get_child_value(parameters, 1);
        {
            // read_point() edits the shared signal in place, so the lock covers the whole edit and
            // current() cannot see a new name with an old strength.
            const std::lock_guard lock(state->mutex);
            // A change before the first answer waits for that answer, which holds it too.
            if (state->signal) read_point(changed, *state->signal);
        }
        g_variant_unref(changed);
    }
};

// Nothing is asked of the bus yet; that waits for follow(). With a null context, the
// thread-default one of the constructing thread is used. `self` can be set only once the shared
// pointer exists.
WifiReader::WifiReader(GBusType bus, GMainContext* context) : state_(std::make_shared<State>()) {
    state_->bus_type = bus;
    state_->context = context != nullptr ? g_main_context_ref(context) : g_main_context_ref_thread_default();
    state_->self = state_;
}

WifiReader::~WifiReader() {
    // Taken down on the context's thread, where its subscriptions live.
    try {
        // Moved to the heap so that the state outlives this object until the context has run the
        // teardown, which may happen after the destructor returns.
        auto* held = new std::shared_ptr<State>(std::move(state_));
        GMainContext* context = (*held)->context;
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto& state = *static_cast<std::shared_ptr<State>*>(data);
                // Unsubscribing needs the connection, so stop() comes before the reference to it
                // is given up.
                state->stop();
                g_clear_object(&state->connection);
                return G_SOURCE_REMOVE;
            },
            held,
            [](gpointer data) {
                auto* state = static_cast<std::shared_ptr<State>*>(data);
                // Read out before the delete, since the pointer is stored in the state that may be
                // destroyed there.
                GMainContext* owned = (*state)->context;
                delete state;
                g_main_context_unref(owned);
            });
    } catch (const std::bad_alloc&) {
        // The state goes here instead: what is still subscribed finds it gone and does nothing.
    }
}

void WifiReader::follow(const std::optional<std::string>& interface) {
    {
        const std::lock_guard lock(state_->mutex);
        // A repeated request for the same interface ends here, so calling this on every pass costs
        // one lock and one comparison.
        if (state_->wanted == interface) return;
        state_->wanted = interface;
        // Cleared here already, without waiting for apply() to run on the context.
        state_->signal.reset();
    }
    // The lock must be released by now: if this thread can acquire the context, apply() runs
    // inside this call and takes the same mutex.
    g_main_context_invoke_full(
        state_->context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            // Holding a weak reference, a request still queued does not keep the state of a
            // destroyed reader alive.
            if (auto state = static_cast<std::weak_ptr<State>*>(data)->lock()) state->apply();
            return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<State>(state_), State::drop_weak);
}

// Returns a copy of the last known signal without waiting for the bus; it is empty until the
// access point's first answer has come in.
std::optional<WirelessSignal> WifiReader::current() const {
    const std::lock_guard lock(state_->mutex);
    return state_->signal;
}

}  // namespace quenzar
