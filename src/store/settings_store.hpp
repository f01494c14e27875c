#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "common/result.hpp"

namespace quenzar {

inline constexpr const char* settings_file_name = "settings.json";

// Larger than any set of preferences; refuses a page that sends something else by mistake.
inline constexpr std::size_t settings_size_limit = 64 * 1024;

// The user's preferences (look, checks, notifications) as one JSON object kept in the
// configuration directory, apart from the dashboard so that syncing the dashboard between
// computers leaves each computer's preferences alone. The keys are the page's business.
//
// A missing file is an empty object. A file that is not a JSON object is an error; it is left
// in place until the next save replaces it, so a hand-edited file is not lost on start-up.
Result<nlohmann::json> load_settings(const std::filesystem::path& config_directory);

// The language the settings choose for the messages (`language`: "it", "en", ...), or "" to follow
// the desktop's: for "system", a missing key, or a value that does not name a language.
std::string chosen_language(const nlohmann::json& settings);

// Replaces the settings atomically; creates the configuration directory when missing.
Status save_settings(const std::filesystem::path& config_directory, const nlohmann::json& settings);

}  // namespace quenzar
