#include "app/command_bridge.hpp"

#include <glib.h>
#include <signal.h>

#include <cerrno>
#include <cmath>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "common/json_text.hpp"
#include "common/system_error.hpp"
#include "common/translation.hpp"
#include "desktop/launcher.hpp"
#include "desktop/path_description.hpp"
#include "machines/wake_on_lan.hpp"
#include "status/public_address.hpp"
#include "store/dashboard_store.hpp"
#include "store/exchange_file.hpp"
#include "store/local_image.hpp"
#include "store/settings_store.hpp"
#include "store/version_history.hpp"

namespace quenzar {

namespace {

using nlohmann::json;

constexpr const char* null_reply = "null";
constexpr const char* monitor_unavailable = translatable("Monitor di sistema non disponibile");
constexpr const char* processes_unavailable = translatable("Elenco dei processi non disponibile");
constexpr const char* applications_unavailable = translatable("Elenco delle applicazioni non disponibile");
constexpr const char* status_unavailable = translatable("Controllo dei servizi non disponibile");
constexpr const char* file_not_chosen = translatable("Il file non è stato scelto nella finestra di dialogo");
constexpr const char* unconfirmed_text = translatable("Avvio non confermato: {}");
constexpr const char* site_icons_unavailable = translatable("Icone dei siti non disponibili");
constexpr const char* file_icons_unavailable = translatable("Icone dei tipi di file non disponibili");
constexpr const char* widgets_unavailable = translatable("Widget non disponibili");
constexpr const char* widget_address_invalid = translatable("Il widget non ha un indirizzo web valido");
constexpr const char* machines_unavailable = translatable("Lettura delle macchine non disponibile");
constexpr const char* not_a_web_tile = translatable("L'indirizzo non è di un pulsante della dashboard");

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

void CommandBridge::follow_secrets(const json& items, bool saved) const {
    const auto ids = referenced_secrets(items);
    std::set<std::string> now(ids.begin(), ids.end());
    SecretKeeping& keeping = *secret_keeping_;
    if (saved && services_.secrets) {
        for (const auto& id : keeping.referenced) {
            if (now.contains(id)) continue;
            // No tile of the saved dashboard refers to it any more.
            if (auto secret = services_.secrets->lookup(id)) {
                keeping.released[id] = std::move(*secret);
                services_.secrets->remove(id);
            }
        }
    }
    if (services_.secrets) {
        for (const auto& id : now) {
            auto released = keeping.released.find(id);
            if (released == keeping.released.end()) continue;
            if (services_.secrets->store_as(id, released->second)) {
                keeping.released.erase(released);
            }
        }
    }
    keeping.referenced = std::move(now);
}

Result<std::filesystem::path> CommandBridge::config_directory() const {
    if (!services_.config_directory) return Result<std::filesystem::path>::fail("unknown path");
    return services_.config_directory();
}

CommandBridge::CommandBridge(CommandServices services) : services_(std::move(services)) {
    if (!services_.seen_dashboard) services_.seen_dashboard = std::make_shared<SeenStamp>();
    if (!services_.version_pace) services_.version_pace = std::make_shared<VersionPace>();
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
            follow_secrets(loaded.value().items, false);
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
            options.pace = services_.version_pace.get();
            Status saved = save_dashboard(services_.data_directory, items, background, options);
            if (saved) {
                *unconfirmed_ = unconfirmed_targets(items);
                *web_targets_ = web_targets(items);
                follow_secrets(items, true);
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
            // The messages follow the choice of language at once, kept or not.
            choose_message_language(chosen_language(settings));
            auto directory = config_directory();
            if (!directory) return failure(directory.error());
            return null_or_failure(save_settings(directory.value(), settings));
        });
    }
    if (command == "get_language") {
        return run([] { return success(json{{"languages", desktop_languages()}}.dump()); });
    }
    if (command == "read_import_file") {
        return run([&] {
            const std::string& path = required_string(command, args, "path");
            if (!services_.take_chosen_file || !services_.take_chosen_file(path, FileUse::Read)) {
                return failure(tr(file_not_chosen));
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
                return failure(tr(file_not_chosen));
            }
            return null_or_failure(write_export_file(path, text));
        });
    }
    if (command == "get_system_stats") {
        if (!services_.system_stats) {
            reply(failure(tr(monitor_unavailable)));
            return true;
        }
        // The monitor answers on its own time; the responder carries the reply back.
        services_.system_stats(reply);
        return true;
    }
    if (command == "list_processes" || command == "end_processes" || command == "running_processes") {
        if (!services_.processes) {
            reply(failure(tr(processes_unavailable)));
            return true;
        }
        // Reading /proc takes a few milliseconds, and the first reading waits to measure CPU.
        run_aside(services_.post, reply, [processes = services_.processes, command = std::string(command), args] {
            if (command == "list_processes") {
                const auto order = optional_string(command, args, "order").value_or("cpu");
                auto listing = processes->top(order == "memory" ? ProcessOrder::memory : ProcessOrder::cpu, 10);
                if (!listing) return failure(listing.error());
                return success(listing_json(listing.value()).dump(-1, ' ', false, json::error_handler_t::replace));
            }
            const auto targets = process_ids_from_json(required_value(command, args, "targets"));
            if (command == "running_processes") return success(process_ids_json(processes->running(targets)).dump());
            const json* force = find_argument(args, "force");
            const bool kill = force != nullptr && force->is_boolean() && force->get<bool>();
            auto sent = processes->send_signal(targets, kill ? SIGKILL : SIGTERM);
            return sent ? success(std::to_string(sent.value())) : failure(sent.error());
        });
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
            reply(failure(tr(unconfirmed_text, target)));
            return true;
        }
        // A desktop entry answers from the main loop, everything else at once.
        launch_application(target, services_.launch_context,
                           [reply](const Status& status) { reply(null_or_failure(status)); });
        return true;
    }
    if (command == "calculate") {
        std::string query;
        try {
            query = required_string(command, args, "query");
        } catch (const ArgumentError& error) {
            reply(failure(error.message));
            return true;
        }
        if (!services_.calculate) {
            reply(CommandOutcome::ok("null"));
            return true;
        }
        // Answered on the calculator's thread, replied on the main one.
        services_.calculate(query, [reply, post = services_.post](std::optional<std::string> answer) {
            auto text = answer ? nlohmann::json(*answer).dump() : std::string("null");
            if (post)
                post([reply, text = std::move(text)]() mutable { reply(CommandOutcome::ok(std::move(text))); });
            else
                reply(CommandOutcome::ok(std::move(text)));
        });
        return true;
    }
    if (command == "list_applications") {
        if (!services_.applications) {
            reply(failure(tr(applications_unavailable)));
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
            reply(failure(tr("Preferenza del desktop non disponibile")));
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
            if (!services_.service_status) return failure(tr(status_unavailable));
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
    if (command == "check_status_now") {
        return run([&] {
            if (!services_.service_status && !services_.machines) return failure(status_unavailable);
            const json& ids = required_value(command, args, "ids");
            std::vector<std::string> list;
            if (!ids.is_array()) throw ArgumentError{argument_error_text(command, "ids", "expected a list of texts")};
            for (const auto& id : ids) {
                if (!id.is_string())
                    throw ArgumentError{argument_error_text(command, "ids", "expected a list of texts")};
                list.push_back(id.get<std::string>());
            }
            // Web checks and machine reads alike: each ignores the ids that are not its own.
            if (services_.service_status) services_.service_status->check_now(list);
            if (services_.machines) services_.machines->watch().read_now(list);
            return success(null_reply);
        });
    }
    if (command == "set_machine_targets") {
        return run([&] {
            if (!services_.machines) return failure(tr(machines_unavailable));
            auto targets = machine_targets_from_json(required_value(command, args, "targets"));
            if (!targets) throw ArgumentError{argument_error_text(command, "targets", targets.error())};
            if (const json* seconds = find_argument(args, "interval"); seconds != nullptr && !seconds->is_null()) {
                if (!seconds->is_number())
                    throw ArgumentError{argument_error_text(command, "interval", "expected a number")};
                services_.machines->watch().set_interval(
                    std::chrono::milliseconds(static_cast<std::int64_t>(seconds->get<double>() * 1000)));
            }
            return success(services_.machines->watch()
                               .set_targets(std::move(targets.value()))
                               .dump(-1, ' ', false, json::error_handler_t::replace));
        });
    }
    if (command == "read_history") {
        return run([&] {
            const std::string& id = required_string(command, args, "id");
            if (!services_.history) return failure(tr("Cronologia non disponibile"));
            const std::int64_t now = g_get_real_time() / G_USEC_PER_SEC;
            return success(services_.history->describe(id, now).dump(-1, ' ', false, json::error_handler_t::replace));
        });
    }
    if (command == "forget_history") {
        return run([&] {
            const std::string& id = required_string(command, args, "id");
            if (services_.history) services_.history->forget(id);
            return success(null_reply);
        });
    }
    if (command == "wake_machine") {
        return run([&] {
            const auto mac = parse_mac_address(required_string(command, args, "mac"));
            if (!mac) return failure(tr("Indirizzo MAC non valido"));
            std::optional<std::string> address = optional_string(command, args, "address");
            if (!address || address->empty()) address = default_broadcast_address();
            if (!address) return failure(tr("Nessuna rete attiva su cui inviare il pacchetto"));
            int port = kWakePort;
            if (const json* given = find_argument(args, "port"); given != nullptr && !given->is_null()) {
                if (!given->is_number_integer()) {
                    throw ArgumentError{argument_error_text(command, "port", "expected an integer")};
                }
                port = given->get<int>();
            }
            return null_or_failure(send_magic_packet(*mac, *address, port));
        });
    }
    if (command == "list_prometheus_instances") {
        std::string url;
        try {
            url = required_string(command, args, "url");
        } catch (const ArgumentError& error) {
            reply(failure(error.message));
            return true;
        }
        if (!services_.machines) {
            reply(failure(tr(machines_unavailable)));
            return true;
        }
        if (!url.starts_with("http://") && !url.starts_with("https://")) {
            reply(failure(tr("Indirizzo non valido")));
            return true;
        }
        services_.machines->reader().list_instances(url, [reply](Result<std::vector<std::string>> listed) {
            reply(listed ? success(json(listed.value()).dump(-1, ' ', false, json::error_handler_t::replace))
                         : failure(listed.error()));
        });
        return true;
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
            reply(failure(tr(site_icons_unavailable)));
        } else if (!web_targets_->contains(url)) {
            // Only what the user put on the dashboard is ever contacted.
            reply(failure(tr(not_a_web_tile)));
        } else {
            // The data URL has nothing to escape inside a JSON string.
            services_.site_icons->fetch(url, [reply](Result<std::string> icon) {
                reply(icon ? success("\"" + icon.value() + '"') : failure(icon.error()));
            });
        }
        return true;
    }
    if (command == "get_public_address") {
        if (!services_.public_address) {
            reply(failure(tr("Indirizzo pubblico non disponibile")));
            return true;
        }
        // Only the service saved in the preferences (or the default one) is asked, whatever the
        // page sends, and only when the user presses the button that sends this.
        std::string service = public_address_default_service;
        if (auto directory = config_directory()) {
            if (auto settings = load_settings(directory.value()); settings && settings.value().is_object()) {
                const auto chosen = settings.value().find("publicAddressService");
                if (chosen != settings.value().end() && chosen->is_string() && !chosen->get<std::string>().empty()) {
                    service = chosen->get<std::string>();
                }
            }
        }
        services_.public_address(service, [reply](Result<std::string> address) {
            reply(address ? success(json(address.value()).dump()) : failure(address.error()));
        });
        return true;
    }
    if (command == "set_widgets") {
        return run([&] {
            if (!services_.widgets) return failure(tr(widgets_unavailable));
            auto targets = widget_targets_from_json(required_value(command, args, "widgets"));
            if (!targets) throw ArgumentError{argument_error_text(command, "widgets", targets.error())};
            PinnedCertificates pins;
            if (const json* pinned = find_argument(args, "pinned")) {
                auto parsed = pins_from_json(*pinned);
                if (!parsed) throw ArgumentError{argument_error_text(command, "pinned", parsed.error())};
                pins = std::move(parsed.value());
            }
            return success(services_.widgets->set_widgets(std::move(targets.value()), std::move(pins))
                               .dump(-1, ' ', false, json::error_handler_t::replace));
        });
    }
    if (command == "test_widget") {
        std::optional<WidgetTarget> target;
        try {
            auto parsed = widget_targets_from_json(json::array({required_value(command, args, "widget")}));
            if (!parsed) throw ArgumentError{argument_error_text(command, "widget", parsed.error())};
            target = std::move(parsed.value().front());
        } catch (const ArgumentError& error) {
            reply(failure(error.message));
            return true;
        }
        if (!services_.widgets) {
            reply(failure(tr(widgets_unavailable)));
        } else {
            services_.widgets->test(*target, [reply](const json& result) {
                reply(success(result.dump(-1, ' ', false, json::error_handler_t::replace)));
            });
        }
        return true;
    }
    if (command == "store_widget_secret") {
        return run([&] {
            const std::string& value = required_string(command, args, "value");
            const auto label = optional_string(command, args, "label");
            // The address the key is for: the key is only ever sent to that origin.
            const auto origin = web_origin(required_string(command, args, "url"));
            if (!origin) return failure(tr(widget_address_invalid));
            if (!services_.secrets) return failure(tr(widgets_unavailable));
            auto stored = services_.secrets->store(SecretStore::Secret{value, label.value_or(""), *origin});
            if (!stored) return failure(stored.error());
            // The key itself is never sent back: only where it went.
            return success(json{{"secret", stored.value().id}, {"keyring", stored.value().keyring}}.dump());
        });
    }
    if (command == "list_widget_presets") {
        return run([&] { return success(widget_presets_json().dump(-1, ' ', false, json::error_handler_t::replace)); });
    }
    if (command == "file_type_icon") {
        return run([&] {
            const std::string& path = required_string(command, args, "path");
            if (!services_.file_icons) return failure(tr(file_icons_unavailable));
            auto icon = services_.file_icons->icon_for(path);
            return icon ? success("\"" + icon.value() + '"') : failure(icon.error());
        });
    }
    return false;
}

}  // namespace quenzar
