#include "store/secret_store.hpp"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "common/json_text.hpp"
#include "common/system_error.hpp"
#include "store/atomic_file.hpp"

namespace quenzar {

namespace {

const SecretSchema* schema() {
    static const SecretSchema value = {
        "it.quenzardashboard.app.WidgetKey",
        SECRET_SCHEMA_NONE,
        {{"id", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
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
    if (!answers) {
        GVariant* names = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListActivatableNames",
            nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (names != nullptr) {
            GVariantIter* iter = nullptr;
            g_variant_get(names, "(as)", &iter);
            const gchar* name = nullptr;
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

std::string new_id() {
    gchar* uuid = g_uuid_string_random();
    std::string id = uuid;
    g_free(uuid);
    return id;
}

}  // namespace

SecretStore::SecretStore(std::function<Result<std::filesystem::path>()> folder, std::string file_name)
    : folder_(std::move(folder)), file_name_(std::move(file_name)) {}

bool SecretStore::keyring_available() {
    if (!keyring_) keyring_ = secret_service_answers();
    return *keyring_;
}

Result<SecretStore::Stored> SecretStore::store(const std::string& value, const std::string& label) {
    return store_as(new_id(), value, label);
}

Result<SecretStore::Stored> SecretStore::store_as(const std::string& id, const std::string& value,
                                                  const std::string& label) {
    const std::string title = "Quenzar: " + label;
    if (keyring_available()) {
        GError* error = nullptr;
        if (secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, title.c_str(), value.c_str(), nullptr,
                                       &error, "id", id.c_str(), nullptr)) {
            cache_[id] = value;
            labels_[id] = label;
            return Result<Stored>::ok(Stored{id, true});
        }
        // A keyring that refuses (locked, no collection) is as good as none.
        g_clear_error(&error);
    }
    auto entries = read_file();
    if (!entries) return Result<Stored>::fail(entries.error());
    entries.value()[id] = {value, label};
    if (Status written = write_file(entries.value()); !written) return Result<Stored>::fail(written.error());
    cache_[id] = value;
    labels_[id] = label;
    return Result<Stored>::ok(Stored{id, false});
}

std::optional<std::string> SecretStore::lookup(const std::string& id) {
    if (auto cached = cache_.find(id); cached != cache_.end()) return cached->second;
    if (keyring_available()) {
        gchar* found = secret_password_lookup_sync(schema(), nullptr, nullptr, "id", id.c_str(), nullptr);
        if (found != nullptr) {
            std::string value = found;
            secret_password_free(found);
            cache_[id] = value;
            return value;
        }
    }
    auto entries = read_file();
    if (!entries) return std::nullopt;
    const auto entry = entries.value().find(id);
    if (entry == entries.value().end()) return std::nullopt;
    cache_[id] = entry->second.first;
    labels_[id] = entry->second.second;
    return entry->second.first;
}

std::string SecretStore::label(const std::string& id) const {
    const auto found = labels_.find(id);
    return found == labels_.end() ? std::string() : found->second;
}

void SecretStore::remove(const std::string& id) {
    cache_.erase(id);
    if (keyring_available()) secret_password_clear_sync(schema(), nullptr, nullptr, "id", id.c_str(), nullptr);
    auto entries = read_file();
    if (entries && entries.value().erase(id) > 0) (void)write_file(entries.value());
}

Result<std::map<std::string, std::pair<std::string, std::string>>> SecretStore::read_file() const {
    using Entries = std::map<std::string, std::pair<std::string, std::string>>;
    auto folder = folder_ ? folder_() : Result<std::filesystem::path>::fail("unknown path");
    if (!folder) return Result<Entries>::fail(folder.error());
    int error_number = 0;
    auto text = read_whole_file(folder.value() / file_name_, &error_number, nullptr, 16 * 1024 * 1024);
    Entries entries;
    if (!text) {
        if (error_number == ENOENT) return Result<Entries>::ok(std::move(entries));
        return Result<Entries>::fail(text.error());
    }
    auto parsed = json_text::parse(text.value());
    if (!parsed || !parsed.value().is_object()) return Result<Entries>::fail("File delle chiavi illeggibile");
    for (const auto& [id, entry] : parsed.value().items()) {
        if (!entry.is_object() || !entry.contains("value") || !entry["value"].is_string()) continue;
        const auto label = entry.find("label");
        entries[id] = {entry["value"].get<std::string>(),
                       label != entry.end() && label->is_string() ? label->get<std::string>() : ""};
    }
    return Result<Entries>::ok(std::move(entries));
}

Status SecretStore::write_file(const std::map<std::string, std::pair<std::string, std::string>>& entries) const {
    auto folder = folder_ ? folder_() : Result<std::filesystem::path>::fail("unknown path");
    if (!folder) return Status::fail(folder.error());
    std::error_code ignored;
    std::filesystem::create_directories(folder.value(), ignored);
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [id, entry] : entries) object[id] = {{"value", entry.first}, {"label", entry.second}};
    auto text = json_text::write(object, json_text::Layout::pretty);
    if (!text) return Status::fail(text.error());
    // Owner-only from its first byte: the temporary file is made 0600 before anything is written.
    return replace_file_atomically(folder.value() / file_name_, [&](int fd) -> Status {
        if (fchmod(fd, S_IRUSR | S_IWUSR) != 0) return Status::fail(system_error_text(errno));
        return write_all(fd, text.value());
    });
}

}  // namespace quenzar
