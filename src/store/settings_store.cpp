#include "store/settings_store.hpp"

#include <cerrno>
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
        if (read.refusal == FileRefusal::system && read.error_number == ENOENT) return Result<json>::ok(json::object());
        if (read.refusal == FileRefusal::too_large) return Result<json>::fail(tr("Impostazioni troppo grandi"));
        return Result<json>::fail(text.error());
    }
    json parsed = json::parse(text.value(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return Result<json>::fail(tr("Impostazioni non valide: {}", (config_directory / settings_file_name).string()));
    }
    return Result<json>::ok(std::move(parsed));
}

Status save_settings(const std::filesystem::path& config_directory, const json& settings) {
    if (!settings.is_object()) return Status::fail("save_settings: settings must be an object");
    const std::string text = settings.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    if (text.size() > settings_size_limit) return Status::fail(tr("Impostazioni troppo grandi"));
    std::error_code error;
    std::filesystem::create_directories(config_directory, error);
    if (error) return Status::fail(system_error_text(error.value()));
    return replace_file_atomically(config_directory / settings_file_name, text);
}

}  // namespace quenzar
