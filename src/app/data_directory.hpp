#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace quenzar {

// Reads one environment variable; injected so tests need not touch the process environment.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

EnvironmentLookup process_environment();

// The per-user application data directory: XDG_DATA_HOME when it holds an absolute path,
// else ~/.local/share, joined with the application identifier. "unknown path" when no
// base can be found. Nothing is created here.
Result<std::filesystem::path> app_data_directory(const EnvironmentLookup& environment, std::string_view identifier);

// The per-user configuration directory: XDG_CONFIG_HOME when it holds an absolute path, else
// ~/.config, joined with the application identifier. Nothing is created here.
Result<std::filesystem::path> app_config_directory(const EnvironmentLookup& environment, std::string_view identifier);

}  // namespace quenzar
