#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace quenzar {

// Where the widgets' keys are kept: the desktop keyring through the Secret Service (libsecret),
// or, when none answers, an owner-only file (0600) in the preferences folder. A dashboard holds
// only the id of a key; the key itself never leaves the native side except in the request it is
// for, and each key is kept with the one origin (scheme, host and port) it may be sent to.
class SecretStore {
public:
    struct Secret {
        std::string value;
        std::string label;
        // "https://nas.lan:8989": where the key may go. Empty for a key kept before keys had one;
        // such a key goes nowhere.
        std::string origin;
    };
    struct Stored {
        std::string id;
        bool keyring = false;  // false: in the owner-only file
    };

    // `folder` is the preferences folder; `file_name` the fallback file in it.
    explicit SecretStore(std::function<Result<std::filesystem::path>()> folder,
                         std::string file_name = "widget-secrets.json");

    // Keeps `secret` under a new id, labelled "Quenzar: <label>" in the keyring.
    Result<Stored> store(const Secret& secret);
    // Keeps `secret` under `id` (a key put back after its tile came back).
    Result<Stored> store_as(const std::string& id, const Secret& secret);
    std::optional<Secret> lookup(const std::string& id);
    void remove(const std::string& id);
    // Whether a Secret Service answers on the session bus (asked once).
    bool keyring_available();

private:
    using Entries = std::map<std::string, Secret>;
    Result<Entries> read_file() const;
    Status write_file(const Entries& entries) const;
    std::optional<Secret> keyring_lookup(const std::string& id);

    std::function<Result<std::filesystem::path>()> folder_;
    std::string file_name_;
    std::optional<bool> keyring_;
    Entries cache_;
};

}  // namespace quenzar
