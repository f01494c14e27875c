/*
 * Works out the per-user directories from an injected environment lookup, with the password
 * database as a last resort for the home. Both public functions go through xdg_directory, which
 * calls home_directory only when the XDG variable is unusable. No result is cached, so each call
 * asks the lookup afresh.
 */
#include "app/data_directory.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace quenzar {

EnvironmentLookup process_environment() {
    return [](const char* name) -> std::optional<std::string> {
        // Copied at once, because a later setenv may invalidate getenv's pointer.
        if (const char* value = std::getenv(name)) return std::string(value);
        return std::nullopt;
    };
}

namespace {

std::optional<std::filesystem::path> home_directory(const EnvironmentLookup& environment) {
    if (auto home = environment("HOME"); home && !home->empty()) return std::filesystem::path(*home);
    // No HOME: ask the password database, as login shells do.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit to suggest; 16384 bytes then serve.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A missing entry can also return 0, with found null. pw_dir points into buffer, so the path
    // must be copied out before returning.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
        return std::filesystem::path(found->pw_dir);
    }
    return std::nullopt;
}

// An XDG base directory: the variable when it holds an absolute path, else `fallback` under home.
Result<std::filesystem::path> xdg_directory(const EnvironmentLookup& environment, const char* variable,
                                            const std::filesystem::path& fallback, std::string_view identifier) {
    std::filesystem::path base;
    if (auto xdg = environment(variable); xdg && !xdg->empty() && (*xdg)[0] == '/') {
        base = *xdg;
    } else if (auto home = home_directory(environment)) {
        base = *home / fallback;
    } else {
        return Result<std::filesystem::path>::fail("unknown path");
    }
    // With HOME=/srv/u and XDG_DATA_HOME unset or relative, identifier "app" gives
    // /srv/u/.local/share/app; an absolute identifier would replace base.
    return Result<std::filesystem::path>::ok(base / std::string(identifier));
}

}  // namespace

Result<std::filesystem::path> app_data_directory(const EnvironmentLookup& environment, std::string_view identifier) {
    return xdg_directory(environment, "XDG_DATA_HOME", std::filesystem::path(".local") / "share", identifier);
}

Result<std::filesystem::path> app_config_directory(const EnvironmentLookup& environment, std::string_view identifier) {
    return xdg_directory(environment, "XDG_CONFIG_HOME", ".config", identifier);
}

}  // namespace quenzar
