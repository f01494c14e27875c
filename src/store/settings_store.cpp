/*
 * Reads, checks and writes the preferences as one JSON object in the configuration directory.
 * Loading and saving share one size limit, and chosen_language picks the message language out of
 * an object already loaded.
 */
#include "store/settings_store.hpp"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "common/bounded_file.hpp"
#include "common/system_error.hpp"
#include "common/translation.hpp"
#include "store/atomic_file.hpp"

namespace quenzar {

using json = nlohmann::json;

Result<json> load_settings(const std::filesystem::path& config_directory) {
    BoundedRead read;
    auto text = read_bounded_file(config_directory / settings_file_name, settings_size_limit, &read);
    if (!text) {
        // Only a file that does not exist counts as empty settings; a permission error, for
        // instance, is reported.
        if (read.refusal == FileRefusal::system && read.error_number == ENOENT) return Result<json>::ok(json::object());
        if (read.refusal == FileRefusal::too_large) return Result<json>::fail(tr("Impostazioni troppo grandi"));
        return Result<json>::fail(text.error());
    }
    // With exceptions turned off, broken JSON comes back as a discarded value, which is tested
    // next.
    json parsed = json::parse(text.value(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return Result<json>::fail(tr("Impostazioni non valide: {}", (config_directory / settings_file_name).string()));
    }
    return Result<json>::ok(std::move(parsed));
}

std::string chosen_language(const json& settings) {
    if (!settings.is_object()) return {};
    const auto found = settings.find("language");
    if (found == settings.end() || !found->is_string()) return {};
    const std::string& code = found->get_ref<const std::string&>();
    // "it", "en", "pt_BR": a language, and a region where one is given.
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    // The length of the part before '_': 2 for both "it" and "pt_BR". "system" has 6 and is
    // refused by the next test, as is "_BR" with 0.
    const std::size_t letters = code.find('_') == std::string::npos ? code.size() : code.find('_');
    if (letters < 2 || letters > 3 || !std::all_of(code.begin(), code.begin() + static_cast<long>(letters), lower)) {
        return {};
    }
    if (letters == code.size()) return code;
    const std::string_view region = std::string_view(code).substr(letters + 1);
    // The region is all that follows the first '_', so "pt_", "pt_br" and "pt_BR_x" give an empty
    // string.
    return region.size() == 2 && upper(region[0]) && upper(region[1]) ? code : std::string();
}

Status save_settings(const std::filesystem::path& config_directory, const json& settings) {
    if (!settings.is_object()) return Status::fail("save_settings: settings must be an object");
    // Invalid UTF-8 is written as the replacement character, where dump would otherwise throw. The
    // size is measured with the final newline, as load_settings will see it.
    const std::string text = settings.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    if (text.size() > settings_size_limit) return Status::fail(tr("Impostazioni troppo grandi"));
    std::error_code error;
    std::filesystem::create_directories(config_directory, error);
    if (error) return Status::fail(system_error_text(error.value()));
    return replace_file_atomically(config_directory / settings_file_name, text);
}

}  // namespace quenzar
