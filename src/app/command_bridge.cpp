#include "app/command_bridge.hpp"

#include <cerrno>
#include <cmath>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "common/json_text.hpp"
#include "common/system_error.hpp"
#include "desktop/launcher.hpp"
#include "desktop/path_description.hpp"
#include "store/dashboard_store.hpp"
#include "store/exchange_file.hpp"
#include "store/local_image.hpp"
#include "store/settings_store.hpp"
#include "store/version_history.hpp"

namespace quenzar {

namespace {

using nlohmann::json;

constexpr const char* null_reply = "null";
constexpr const char* monitor_unavailable = "Monitor di sistema non disponibile";
constexpr const char* applications_unavailable = "Elenco delle applicazioni non disponibile";
constexpr const char* status_unavailable = "Controllo dei servizi non disponibile";
constexpr const char* file_not_chosen = "Il file non è stato scelto nella finestra di dialogo";
constexpr std::string_view unconfirmed_text = "Avvio non confermato: ";
constexpr const char* site_icons_unavailable = "Icone dei siti non disponibili";
constexpr const char* file_icons_unavailable = "Icone dei tipi di file non disponibili";
constexpr const char* not_a_web_tile = "L'indirizzo non è di un pulsante della dashboard";

CommandOutcome success(std::string json_text) {
    return CommandOutcome::ok(std::move(json_text));
}
CommandOutcome failure(std::string message) {
    return CommandOutcome::fail(std::move(message));
}

// A page with a bug may send something other than an object: every key is then missing.
const json* find_argument(const json& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    const auto found = args.find(key);
    return found == args.end() ? nullptr : &*found;
}

// The first argument that cannot be produced ends the request before the operation runs.
struct ArgumentError {
    std::string message;
};

const std::string& required_string(std::string_view command, const json& args, std::string_view key) {
    const json* value = find_argument(args, key);
    if (value == nullptr) throw ArgumentError{argument_error_text(command, key, "missing required key")};
    if (!value->is_string()) throw ArgumentError{argument_error_text(command, key, "expected a string")};
    return value->get_ref<const std::string&>();
}

const json& required_value(std::string_view command, const json& args, std::string_view key) {
    const json* value = find_argument(args, key);
    if (value == nullptr) throw ArgumentError{argument_error_text(command, key, "missing required key")};
    return *value;
}

std::optional<std::string> optional_string(std::string_view command, const json& args, std::string_view key) {
    const json* value = find_argument(args, key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    if (!value->is_string()) {
        throw ArgumentError{argument_error_text(command, key, "expected a string or null")};
    }
    return value->get<std::string>();
}

CommandOutcome null_or_failure(const Status& status) {
    return status ? success(null_reply) : failure(status.error());
}

// The data URL as a JSON string, built in place: a data URL has nothing to escape.
CommandOutcome image_reply(std::string_view path) {
    std::string reply = "\"";
    if (auto read = append_local_image(reply, path); !read) return failure(read.error());
    reply += '"';
    return success(std::move(reply));
}

// Runs `operation` as dispatch's own commands run, turning its exceptions into failures.
template <typename Operation>
CommandOutcome outcome_of(Operation& operation) {
    try {
        return operation();
    } catch (const ArgumentError& error) {
        return failure(error.message);
    } catch (const std::bad_alloc&) {
        return failure(system_error_text(ENOMEM));
    }
}

// Runs `operation` on a thread of its own and answers on the main thread through `post`, so that
// a slow disk or a large file never stalls the window; at once without `post`.
void run_aside(const MainThreadPost& post, const Responder& reply, std::function<CommandOutcome()> operation) {
    if (!post) return reply(outcome_of(operation));
    try {
        std::thread([post, reply = reply, operation = std::move(operation)]() mutable {
            CommandOutcome outcome = outcome_of(operation);
            // The responder and what the operation held go back to the main thread to be let go.
            post([reply = std::move(reply), outcome = std::move(outcome), operation = std::move(operation)]() mutable {
                reply(std::move(outcome));
            });
        }).detach();
    } catch (const std::system_error& error) {
        reply(failure(system_error_text(error.code().value())));
    }
}

}  // namespace

std::set<std::string> unconfirmed_targets(const json& items) {
    std::set<std::string> untrusted;
    std::set<std::string> trusted;
    if (!items.is_array()) return untrusted;
    for (const json& item : items) {
        if (!item.is_object()) continue;
        const auto target = item.find("target");
        if (target == item.end() || !target->is_string()) continue;
        const auto kind = item.find("kind");
        if (kind != item.end() && kind->is_string() && (*kind == "url" || *kind == "document")) continue;
        const auto mark = item.find("untrusted");
        const bool marked = mark != item.end() && mark->is_boolean() && mark->get<bool>();
        (marked ? untrusted : trusted).insert(target->get<std::string>());
    }
    std::set<std::string> held;
    for (const std::string& target : untrusted) {
        if (!trusted.contains(target) && !is_installed_application(target)) held.insert(target);
    }
    return held;
}

std::set<std::string> web_targets(const json& items) {
    std::set<std::string> targets;
    if (!items.is_array()) return targets;
    for (const json& item : items) {
        if (!item.is_object()) continue;
        const auto target = item.find("target");
        const auto kind = item.find("kind");
        if (target == item.end() || !target->is_string() || kind == item.end() || *kind != "url") continue;
        targets.insert(target->get<std::string>());
    }
    return targets;
}

Result<std::filesystem::path> CommandBridge::config_directory() const {
    if (!services_.config_directory) return Result<std::filesystem::path>::fail("unknown path");
    return services_.config_directory();
}

CommandBridge::CommandBridge(CommandServices services) : services_(std::move(services)) {
    if (!services_.seen_dashboard) services_.seen_dashboard = std::make_shared<SeenStamp>();
}

bool CommandBridge::dispatch(std::string_view command, const json& args, const Responder& reply) const {
    const auto run = [&](auto&& operation) {
        reply(outcome_of(operation));
        return true;
    };

    if (command == "load_dashboard") {
        return run([&] {
            auto loaded = load_dashboard(services_.data_directory, services_.seen_dashboard.get());
            if (!loaded) return failure(loaded.error());
            *unconfirmed_ = unconfirmed_targets(loaded.value().items);
            *web_targets_ = web_targets(loaded.value().items);
            auto text = dashboard_reply(loaded.value());
            return text ? success(std::move(text.value())) : failure(text.error());
        });
    }
    if (command == "save_dashboard") {
        return run([&] {
            const json& items = required_value(command, args, "items");
            const auto background = optional_string(command, args, "background");
            SaveOptions options;
            options.seen = services_.seen_dashboard.get();
            Status saved = save_dashboard(services_.data_directory, items, background, options);
            if (saved) {
                *unconfirmed_ = unconfirmed_targets(items);
                *web_targets_ = web_targets(items);
            }
            return null_or_failure(saved);
        });
    }
    if (command == "list_dashboard_versions") {
        // Each version is read whole to count its tiles.
        run_aside(services_.post, reply, [data_directory = services_.data_directory] {
            auto directory = versions_path(data_directory);
            return directory ? versions_reply(directory.value()) : failure(directory.error());
        });
        return true;
    }
    if (command == "read_dashboard_version") {
        std::string name;
        try {
            name = required_string(command, args, "name");
        } catch (const ArgumentError& error) {
            reply(failure(error.message));
            return true;
        }
        run_aside(services_.post, reply, [data_directory = services_.data_directory, name = std::move(name)] {
            auto directory = versions_path(data_directory);
            return directory ? version_reply(directory.value(), name) : failure(directory.error());
        });
        return true;
    }
    if (command == "load_settings") {
        return run([&] {
            auto directory = config_directory();
            if (!directory) return failure(directory.error());
            auto settings = load_settings(directory.value());
            return settings ? success(settings.value().dump(-1, ' ', false, json::error_handler_t::replace))
                            : failure(settings.error());
        });
    }
    if (command == "save_settings") {
        return run([&] {
            const json& settings = required_value(command, args, "settings");
            if (!settings.is_object())
                throw ArgumentError{argument_error_text(command, "settings", "expected an object")};
            auto directory = config_directory();
            if (!directory) return failure(directory.error());
            return null_or_failure(save_settings(directory.value(), settings));
        });
    }
    if (command == "read_import_file") {
        return run([&] {
            const std::string& path = required_string(command, args, "path");
            if (!services_.take_chosen_file || !services_.take_chosen_file(path, FileUse::Read)) {
                return failure(file_not_chosen);
            }
            auto text = import_text_reply(path);
            return text ? success(std::move(text.value())) : failure(text.error());
        });
    }
    if (command == "write_export_file") {
        return run([&] {
            const std::string& path = required_string(command, args, "path");
            const std::string& text = required_string(command, args, "text");
            if (!services_.take_chosen_file || !services_.take_chosen_file(path, FileUse::Write)) {
                return failure(file_not_chosen);
            }
            return null_or_failure(write_export_file(path, text));
        });
    }
    if (command == "get_system_stats") {
        if (!services_.system_stats) {
            reply(failure(monitor_unavailable));
            return true;
        }
        // The monitor answers on its own time; the responder carries the reply back.
        services_.system_stats(reply);
        return true;
    }
    if (command == "read_local_image") {
        return run([&] { return image_reply(required_string(command, args, "path")); });
    }
    if (command == "launch_application") {
        std::string target;
        try {
            target = required_string(command, args, "target");
        } catch (const ArgumentError& error) {
            reply(failure(error.message));
            return true;
        }
        if (unconfirmed_->contains(target)) {
            reply(failure(std::string(unconfirmed_text) + target));
            return true;
        }
        // A desktop entry answers from the main loop, everything else at once.
        launch_application(target, services_.launch_context,
                           [reply](const Status& status) { reply(null_or_failure(status)); });
        return true;
    }
    if (command == "list_applications") {
        if (!services_.applications) {
            reply(failure(applications_unavailable));
            return true;
        }
        services_.applications->request([reply](Result<SharedText> list) {
            if (list)
                reply(list.value());
            else
                reply(failure(list.error()));
        });
        return true;
    }
    if (command == "get_color_scheme") {
        if (services_.color_scheme)
            services_.color_scheme(reply);
        else
            reply(failure("Preferenza del desktop non disponibile"));
        return true;
    }
    if (command == "set_text_size") {
        // The sizes a page can still be used at; the shell keeps to them too.
        constexpr double kMinTextPercent = 50;
        constexpr double kMaxTextPercent = 300;
        return run([&] {
            // null follows the desktop's text scaling; a number is the user's own size in percent.
            const json& value = required_value(command, args, "percent");
            std::optional<int> percent;
            if (!value.is_null()) {
                if (!value.is_number() || !std::isfinite(value.get<double>()) ||
                    value.get<double>() < kMinTextPercent || value.get<double>() > kMaxTextPercent) {
                    throw ArgumentError{
                        argument_error_text(command, "percent", "expected null or a number from 50 to 300")};
                }
                percent = static_cast<int>(std::lround(value.get<double>()));
            }
            if (services_.text_size) services_.text_size(percent);
            return success("null");
        });
    }
    if (command == "dropped_uris") {
        return run([&] {
            const std::vector<std::string> uris =
                services_.dropped_uris ? services_.dropped_uris() : std::vector<std::string>{};
            std::string reply = "[";
            for (const auto& uri : uris) {
                std::string item = reply.size() > 1 ? "," : "";
                // A URI that is not UTF-8 cannot reach the page.
                if (json_text::append_string(item, uri)) reply += item;
            }
            reply += ']';
            return success(std::move(reply));
        });
    }
    if (command == "set_status_targets") {
        return run([&] {
            if (!services_.service_status) return failure(status_unavailable);
            auto targets = targets_from_json(required_value(command, args, "targets"));
            if (!targets) throw ArgumentError{argument_error_text(command, "targets", targets.error())};
            const json* alerts = find_argument(args, "notifications");
            if (alerts != nullptr && !alerts->is_boolean()) {
                throw ArgumentError{argument_error_text(command, "notifications", "expected a boolean")};
            }
            const bool notify = alerts == nullptr || alerts->get<bool>();
            PinnedCertificates pins;
            if (const json* pinned = find_argument(args, "pinned")) {
                auto parsed = pins_from_json(*pinned);
                if (!parsed) throw ArgumentError{argument_error_text(command, "pinned", parsed.error())};
                pins = std::move(parsed.value());
            }
            return success(services_.service_status->set_targets(std::move(targets.value()), notify, std::move(pins))
                               .dump(-1, ' ', false, json::error_handler_t::replace));
        });
    }
    if (command == "describe_path") {
        std::string path;
        try {
            path = required_string(command, args, "path");
        } catch (const ArgumentError& error) {
            reply(failure(error.message));
            return true;
        }
        // The renderer is made here, on the main thread, and draws on the describing thread.
        std::shared_ptr<IconRenderer> icons = services_.icons ? services_.icons() : nullptr;
        run_aside(services_.post, reply, [path = std::move(path), icons = std::move(icons)] {
            auto described = describe_path(path, icons.get());
            return described ? success(std::move(described.value())) : failure(described.error());
        });
        return true;
    }
    if (command == "fetch_site_icon") {
        std::string url;
        try {
            url = required_string(command, args, "url");
        } catch (const ArgumentError& error) {
            reply(failure(error.message));
            return true;
        }
        if (!services_.site_icons) {
            reply(failure(site_icons_unavailable));
        } else if (!web_targets_->contains(url)) {
            // Only what the user put on the dashboard is ever contacted.
            reply(failure(not_a_web_tile));
        } else {
            // The data URL has nothing to escape inside a JSON string.
            services_.site_icons->fetch(url, [reply](Result<std::string> icon) {
                reply(icon ? success("\"" + icon.value() + '"') : failure(icon.error()));
            });
        }
        return true;
    }
    if (command == "file_type_icon") {
        return run([&] {
            const std::string& path = required_string(command, args, "path");
            if (!services_.file_icons) return failure(file_icons_unavailable);
            auto icon = services_.file_icons->icon_for(path);
            return icon ? success("\"" + icon.value() + '"') : failure(icon.error());
        });
    }
    return false;
}

}  // namespace quenzar
