/*
 * Keeps secrets in the desktop keyring through libsecret, or in a JSON file when the keyring is
 * absent or refuses one. A write goes to the keyring first and then to the file, while a lookup
 * asks the cache, the keyring and the file in that order, and a removal clears all three. The file
 * is handled whole: it is read into a map, changed there and written back. The cache and the
 * remembered answer about the keyring are changed without a lock, so calls on one store must not
 * overlap.
 */
#include "store/secret_store.hpp"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <string_view>

#include "common/json_text.hpp"
#include "common/system_error.hpp"
#include "common/translation.hpp"
#include "store/atomic_file.hpp"

namespace quenzar {

namespace {

// The static object outlives each call that is handed its address. The schema name is matched
// along with the attributes, so changing it, or the names "id" and "origin", would leave keys
// already in a keyring unfound.
const SecretSchema* schema() {
    static const SecretSchema value = {"it.quenzardashboard.app.WidgetKey",
                                       SECRET_SCHEMA_NONE,
                                       {{"id", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"origin", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    return &value;
}

// Whether org.freedesktop.secrets has an owner on the session bus or can be started there.
bool secret_service_answers() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return false;
    bool answers = false;
    // Each of the two calls waits at most 2000 ms. A failed call returns null and counts as "no
    // owner", so the question goes on to the startable names.
    GVariant* owner =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (owner != nullptr) {
        gboolean has = FALSE;
        g_variant_get(owner, "(b)", &has);
        answers = has != FALSE;
        g_variant_unref(owner);
    }
    // A service that is installed but not yet running has no owner on the bus. D-Bus starts it at
    // the first call made to it, so being startable is enough.
    if (!answers) {
        GVariant* names = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListActivatableNames",
            nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (names != nullptr) {
            GVariantIter* iter = nullptr;
            g_variant_get(names, "(as)", &iter);
            const gchar* name = nullptr;
            // "&s" lends the string held by `names` instead of copying it: `name` is not freed,
            // and `names` must be released only after the loop.
            while (g_variant_iter_next(iter, "&s", &name)) {
                if (g_strcmp0(name, "org.freedesktop.secrets") == 0) answers = true;
            }
            g_variant_iter_free(iter);
            g_variant_unref(names);
        }
    }
    g_object_unref(bus);
    return answers;
}

constexpr std::string_view kLabelPrefix = "Quenzar: ";

// GLib allocates the text, so it is copied into the string and then given back with g_free.
std::string new_id() {
    gchar* uuid = g_uuid_string_random();
    std::string id = uuid;
    g_free(uuid);
    return id;
}

}  // namespace

SecretStore::SecretStore(std::function<Result<std::filesystem::path>()> folder, std::string file_name)
    : folder_(std::move(folder)), file_name_(std::move(file_name)) {}

// An empty `keyring_` means not asked yet. "No" is remembered as well as "yes", so a service
// installed later goes unnoticed by this object.
bool SecretStore::keyring_available() {
    if (!keyring_) keyring_ = secret_service_answers();
    return *keyring_;
}

Result<SecretStore::Stored> SecretStore::store(const Secret& secret) {
    return store_as(new_id(), secret);
}

// Writes `secret` under `id`, replacing what that id held in the place written to. The returned
// flag tells which place that was.
Result<SecretStore::Stored> SecretStore::store_as(const std::string& id, const Secret& secret) {
    const std::string title = std::string(kLabelPrefix) + secret.label;
    if (keyring_available()) {
        GError* error = nullptr;
        // The attributes are name and value pairs ended by nullptr; without that end libsecret
        // would read on past the arguments. The origin travels as an attribute and the label
        // inside the title, which is where keyring_lookup finds them again.
        if (secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, title.c_str(), secret.value.c_str(),
                                       nullptr, &error, "id", id.c_str(), "origin", secret.origin.c_str(), nullptr)) {
            // The cache changes only after the keyring or the file has taken the secret, so a
            // failed call leaves the earlier cached value in place.
            cache_[id] = secret;
            return Result<Stored>::ok(Stored{id, true});
        }
        // A keyring that refuses (locked, no collection) is as good as none.
        g_clear_error(&error);
    }
    // write_file replaces the whole file, so the other entries must be read first. If they can't
    // be read the call stops here, since writing would lose them.
    auto entries = read_file();
    if (!entries) return Result<Stored>::fail(entries.error());
    entries.value()[id] = secret;
    if (Status written = write_file(entries.value()); !written) return Result<Stored>::fail(written.error());
    cache_[id] = secret;
    return Result<Stored>::ok(Stored{id, false});
}

// Searches for the item instead of asking for its password, because the origin and the label are
// needed too. An error and an unknown id both give nullopt.
std::optional<SecretStore::Secret> SecretStore::keyring_lookup(const std::string& id) {
    // Without SECRET_SEARCH_ALL at most one match comes back. The unlock flag may make the desktop
    // ask the user for the keyring's password, and the call waits for that.
    GList* found = secret_password_search_sync(
        schema(), static_cast<SecretSearchFlags>(SECRET_SEARCH_LOAD_SECRETS | SECRET_SEARCH_UNLOCK), nullptr, nullptr,
        "id", id.c_str(), nullptr);
    std::optional<Secret> secret;
    if (found != nullptr) {
        auto* item = static_cast<SecretRetrievable*>(found->data);
        SecretValue* value = secret_retrievable_retrieve_secret_sync(item, nullptr, nullptr);
        if (value != nullptr) {
            Secret read;
            read.value = secret_value_get_text(value) != nullptr ? secret_value_get_text(value) : "";
            GHashTable* attributes = secret_retrievable_get_attributes(item);
            const auto* origin = static_cast<const char*>(g_hash_table_lookup(attributes, "origin"));
            read.origin = origin != nullptr ? origin : "";
            g_hash_table_unref(attributes);
            gchar* label = secret_retrievable_get_label(item);
            read.label = label != nullptr ? label : "";
            g_free(label);
            // Takes off what store_as put on: "Quenzar: NAS" becomes "NAS". Otherwise storing the
            // secret again would double the prefix.
            if (read.label.starts_with(kLabelPrefix)) read.label.erase(0, kLabelPrefix.size());
            secret_value_unref(value);
            secret = std::move(read);
        }
    }
    g_list_free_full(found, g_object_unref);
    return secret;
}

// A key may be in the file although a keyring answers, because store_as falls back when the
// keyring refuses, so a miss there goes on to the file. Misses are not cached: the next call
// searches again.
std::optional<SecretStore::Secret> SecretStore::lookup(const std::string& id) {
    if (auto cached = cache_.find(id); cached != cache_.end()) return cached->second;
    if (keyring_available()) {
        if (auto found = keyring_lookup(id)) {
            cache_[id] = *found;
            return found;
        }
    }
    auto entries = read_file();
    if (!entries) return std::nullopt;
    const auto entry = entries.value().find(id);
    if (entry == entries.value().end()) return std::nullopt;
    cache_[id] = entry->second;
    return entry->second;
}

// Clears both places, as the id alone doesn't tell which one holds the key. The file is rewritten
// only if the id was in it.
void SecretStore::remove(const std::string& id) {
    cache_.erase(id);
    if (keyring_available()) secret_password_clear_sync(schema(), nullptr, nullptr, "id", id.c_str(), nullptr);
    auto entries = read_file();
    if (entries && entries.value().erase(id) > 0) (void)write_file(entries.value());
}

Result<SecretStore::Entries> SecretStore::read_file() const {
    auto folder = folder_ ? folder_() : Result<std::filesystem::path>::fail("unknown path");
    if (!folder) return Result<Entries>::fail(folder.error());
    int error_number = 0;
    auto text = read_whole_file(folder.value() / file_name_, &error_number, nullptr, 16 * 1024 * 1024);
    Entries entries;
    if (!text) {
        // No file yet means no keys, which lets the first fallback write start from an empty map.
        // Other read errors are passed on.
        if (error_number == ENOENT) return Result<Entries>::ok(std::move(entries));
        return Result<Entries>::fail(text.error());
    }
    auto parsed = json_text::parse(text.value());
    if (!parsed || !parsed.value().is_object()) return Result<Entries>::fail(tr("File delle chiavi illeggibile"));
    const auto text_of = [](const nlohmann::json& entry, const char* key) {
        const auto found = entry.find(key);
        return found != entry.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    // An entry without a text value is skipped, and since write_file writes just this map, it is
    // gone after the next write. A missing label or origin becomes empty text.
    for (const auto& [id, entry] : parsed.value().items()) {
        if (!entry.is_object() || !entry.contains("value") || !entry["value"].is_string()) continue;
        entries[id] = Secret{entry["value"].get<std::string>(), text_of(entry, "label"), text_of(entry, "origin")};
    }
    return Result<Entries>::ok(std::move(entries));
}

Status SecretStore::write_file(const Entries& entries) const {
    auto folder = folder_ ? folder_() : Result<std::filesystem::path>::fail("unknown path");
    if (!folder) return Status::fail(folder.error());
    // The error is dropped because a folder that could not be made shows up again when the file is
    // written into it.
    std::error_code ignored;
    std::filesystem::create_directories(folder.value(), ignored);
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [id, entry] : entries) {
        object[id] = {{"value", entry.value}, {"label", entry.label}, {"origin", entry.origin}};
    }
    auto text = json_text::write(object, json_text::Layout::pretty);
    if (!text) return Status::fail(text.error());
    // Owner-only from its first byte: the temporary file is made 0600 before anything is written.
    return replace_file_atomically(folder.value() / file_name_, [&](int fd) -> Status {
        if (fchmod(fd, S_IRUSR | S_IWUSR) != 0) return Status::fail(system_error_text(errno));
        return write_all(fd, text.value());
    });
}

}  // namespace quenzar
