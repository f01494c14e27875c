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
// for.
class SecretStore {
public:
    struct Stored {
        std::string id;
        bool keyring = false;  // false: in the owner-only file
    };

    // `folder` is the preferences folder; `file_name` the fallback file in it.
    explicit SecretStore(std::function<Result<std::filesystem::path>()> folder,
                         std::string file_name = "widget-secrets.json");

    // Keeps `value` under a new id, labelled `label` in the keyring.
    Result<Stored> store(const std::string& value, const std::string& label);
    // Keeps `value` under `id` (a key put back after its tile came back).
    Result<Stored> store_as(const std::string& id, const std::string& value, const std::string& label);
    std::optional<std::string> lookup(const std::string& id);
    // The label a key was stored with (empty when unknown).
    std::string label(const std::string& id) const;
    void remove(const std::string& id);
    // Whether a Secret Service answers on the session bus (asked once).
    bool keyring_available();

private:
    Result<std::map<std::string, std::pair<std::string, std::string>>> read_file() const;
    Status write_file(const std::map<std::string, std::pair<std::string, std::string>>& entries) const;

    std::function<Result<std::filesystem::path>()> folder_;
    std::string file_name_;
    std::optional<bool> keyring_;
    std::map<std::string, std::string> cache_;
    std::map<std::string, std::string> labels_;
};

}  // namespace quenzar
