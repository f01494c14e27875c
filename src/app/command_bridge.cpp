/*
 * Answers the commands the page sends to the native side. The constructor builds a table that
 * pairs each name with its access, argument kinds and handler, and sorts it; dispatch finds the
 * name there and passes the entry to run_command. The handlers share one State, which holds the
 * services and what the last loaded or saved dashboard allows: launch targets, web addresses and
 * keys. Work that may be slow goes through run_aside to a thread, and its answer comes back
 * through the main-thread post. State has no lock, so it must be touched on the main thread only.
 */
#include "app/command_bridge.hpp"

#include <glib.h>
#include <signal.h>

#include <algorithm>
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
#include "desktop/path_description.hpp"
#include "desktop/program_starter.hpp"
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

// The answer of commands that have nothing to return. It is JSON text already, so it goes to
// success() as it is.
constexpr const char* null_reply = "null";
// These texts stay in the source language here and go through tr when a handler fails, so that a
// language chosen while the program runs applies to the next message.
constexpr const char* monitor_unavailable = translatable("Monitor di sistema non disponibile");
constexpr const char* processes_unavailable = translatable("Elenco dei processi non disponibile");
constexpr const char* applications_unavailable = translatable("Elenco delle applicazioni non disponibile");
constexpr const char* status_unavailable = translatable("Controllo dei servizi non disponibile");
// The braces take the target that was refused.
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

// For operations that either work or fail with a message and have no value to give back.
CommandOutcome null_or_failure(const Status& status) {
    return status ? success(null_reply) : failure(status.error());
}

// The data URL as a JSON string, built in place: a data URL has nothing to escape.
CommandOutcome image_reply(std::string_view path) {
    // The picture is appended straight after the opening quote, which spares a second copy of a
    // text that can be large. On failure the half-built reply is dropped.
    std::string reply = "\"";
    if (auto read = append_local_image(reply, path); !read) return failure(read.error());
    reply += '"';
    return success(std::move(reply));
}

// Runs `operation` as run_command runs a handler, turning its exceptions into failures.
template <typename Operation>
CommandOutcome outcome_of(Operation& operation) {
    // Only these two exceptions become failures. Operations must report other errors in their
    // outcome, because an exception that leaves this function on the thread of run_aside would end
    // the program.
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
    // Without `post` there is no way back to the main thread, so the work is done here and the
    // reply is sent before this function returns.
    if (!post) return reply(outcome_of(operation));
    try {
        // `reply = reply` makes a copy that is not const, so the thread can move it on, and leaves
        // the original for the catch below. The operation must own what it uses, since the thread
        // is detached and the caller does not wait for it.
        std::thread([post, reply = reply, operation = std::move(operation)]() mutable {
            CommandOutcome outcome = outcome_of(operation);
            // The responder and what the operation held go back to the main thread to be let go.
            post([reply = std::move(reply), outcome = std::move(outcome), operation = std::move(operation)]() mutable {
                reply(std::move(outcome));
            });
        }).detach();
    } catch (const std::system_error& error) {
        // No thread could be started: the caller still gets one answer, with the system's text for
        // the error.
        reply(failure(system_error_text(error.code().value())));
    }
}

}  // namespace

// Collects the targets that launch_application must refuse. If one tile holds /a marked, another
// holds /a unmarked and a third holds /b marked, /a is in both sets and is let through, while /b
// is held unless it is an installed application. Anything but an array gives an empty set.
std::set<std::string> unconfirmed_targets(const json& items) {
    std::set<std::string> untrusted;
    std::set<std::string> trusted;
    if (!items.is_array()) return untrusted;
    for (const json& item : items) {
        if (!item.is_object()) continue;
        const auto target = item.find("target");
        if (target == item.end() || !target->is_string()) continue;
        const auto kind = item.find("kind");
        // Tiles of these two kinds are left out of both sets. A tile with no kind, or with another
        // one, goes on to be sorted by its mark.
        if (kind != item.end() && kind->is_string() && (*kind == "url" || *kind == "document")) continue;
        const auto mark = item.find("untrusted");
        // Only a boolean true counts as a mark; a missing one puts the target among the trusted.
        const bool marked = mark != item.end() && mark->is_boolean() && mark->get<bool>();
        (marked ? untrusted : trusted).insert(target->get<std::string>());
    }
    std::set<std::string> held;
    for (const std::string& target : untrusted) {
        // One unmarked tile is enough to release a target, since the set is kept by target and not
        // by tile.
        if (!trusted.contains(target) && !is_installed_application(target)) held.insert(target);
    }
    return held;
}

// The addresses are kept exactly as the tiles spell them, so a later lookup must use the same
// text. Tiles without a text target are passed over.
std::set<std::string> web_targets(const json& items) {
    std::set<std::string> targets;
    if (!items.is_array()) return targets;
    for (const json& item : items) {
        if (!item.is_object()) continue;
        const auto target = item.find("target");
        const auto kind = item.find("kind");
        // The comparison also settles a kind that is not text, which is simply unequal to "url".
        if (target == item.end() || !target->is_string() || kind == item.end() || *kind != "url") continue;
        targets.insert(target->get<std::string>());
    }
    return targets;
}

// One object is shared by every handler of a bridge, through the pointer that each command keeps.
struct CommandBridge::State {
    // Fills in the stamp and the pace when the caller gave none, so that loading and saving can
    // pass both on without testing them. They live as long as the State, hence across saves.
    explicit State(CommandServices given) : services(std::move(given)) {
        if (!services.seen_dashboard) services.seen_dashboard = std::make_shared<SeenStamp>();
        if (!services.version_pace) services.version_pace = std::make_shared<VersionPace>();
    }

    // Many services may be absent. The handlers test those before use, while the file chooser and
    // the openers are tested once, when their commands are registered.
    CommandServices services;
    // The targets only tiles marked untrusted hold, in the dashboard as last loaded or saved:
    // launch_application refuses them until the page has saved the user's "Avvia" (the mark
    // cleared), so no path of the page can start such a tile without asking first.
    std::set<std::string> unconfirmed;
    // The web tiles' addresses in the dashboard as last loaded or saved: fetch_site_icon reaches
    // no other address.
    std::set<std::string> web_targets;
    // Keys the saved dashboard refers to, and those its tiles no longer do: out of the store but
    // kept here for the session, so that undoing the deletion of their tile puts them back.
    std::set<std::string> referenced_secrets;
    // Holds the whole secret under its old id, because the tile that comes back still refers to
    // that id. It is kept in memory only.
    std::map<std::string, SecretStore::Secret> released_secrets;

    // A missing service counts as a failed lookup, so callers have one error path for both.
    Result<std::filesystem::path> config_directory() const {
        if (!services.config_directory) return Result<std::filesystem::path>::fail("unknown path");
        return services.config_directory();
    }

    // What the dashboard as last loaded or saved allows.
    void follow_dashboard(const json& items, bool saved) {
        // The sets are replaced and not added to: an address that has left the dashboard is no
        // longer reachable, and a target whose mark was cleared can be launched.
        unconfirmed = unconfirmed_targets(items);
        // The namespace is spelled out because the member of the same name hides the function.
        web_targets = quenzar::web_targets(items);
        follow_secrets(items, saved);
    }

    // Moves keys out of the store and back as tiles come and go. If the last dashboard referred to
    // a and b and the saved one only to b, then a is put aside and removed; a later dashboard that
    // refers to a stores it again under the same id. A load passes `saved` as false and removes
    // nothing.
    void follow_secrets(const json& items, bool saved) {
        const auto ids = quenzar::referenced_secrets(items);
        std::set<std::string> now(ids.begin(), ids.end());
        if (saved && services.secrets) {
            for (const auto& id : referenced_secrets) {
                if (now.contains(id)) continue;
                // No tile of the saved dashboard refers to it any more.
                if (auto secret = services.secrets->lookup(id)) {
                    // Kept aside before it is removed from the store, so that the key is held
                    // somewhere at each step. An id the store does not know is left alone.
                    released_secrets[id] = std::move(*secret);
                    services.secrets->remove(id);
                }
            }
        }
        if (services.secrets) {
            for (const auto& id : now) {
                auto released = released_secrets.find(id);
                if (released == released_secrets.end()) continue;
                // Forgotten here only once the store has taken it; otherwise it stays for the next
                // load or save to try again.
                if (services.secrets->store_as(id, released->second)) released_secrets.erase(released);
            }
        }
        // Replaced last, because the loop above compares the new set with the previous one.
        referenced_secrets = std::move(now);
    }
};

namespace {

// Every handler answers through `request.reply`, now or later; an ArgumentError it throws is
// answered for it.
using State = CommandBridge::State;
using Request = CommandRequest;

// Compact text for values that may hold outside data. Bytes that are not UTF-8 become the
// replacement character, where a plain dump() would throw.
std::string json_dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// --- The dashboard, its earlier versions, the preferences, import and export.

void load_dashboard_command(State& state, const Request& request) {
    // The stamp passed here is the same object that save_dashboard_command hands to the store,
    // which links a save to the load before it.
    auto loaded = load_dashboard(state.services.data_directory, state.services.seen_dashboard.get());
    if (!loaded) return request.reply(failure(loaded.error()));
    // Followed before the reply is built, so the limits are in place when the page learns of its
    // tiles. False, because a load must not take keys out of the store.
    state.follow_dashboard(loaded.value().items, false);
    auto text = dashboard_reply(loaded.value());
    request.reply(text ? success(std::move(text.value())) : failure(text.error()));
}

void save_dashboard_command(State& state, const Request& request) {
    const json& items = request.value("items");
    SaveOptions options;
    options.seen = state.services.seen_dashboard.get();
    options.pace = state.services.version_pace.get();
    Status saved = save_dashboard(state.services.data_directory, items, request.optional_text("background"), options);
    // Only a save that worked changes what is allowed; after a failed one the previous dashboard
    // still counts. This comes before the reply, so a launch sent on hearing of success already
    // meets the new sets.
    if (saved) state.follow_dashboard(items, true);
    request.reply(null_or_failure(saved));
}

void list_dashboard_versions_command(State& state, const Request& request) {
    // Each version is read whole to count its tiles.
    run_aside(state.services.post, request.reply, [data_directory = state.services.data_directory] {
        // Runs on the thread of run_aside, so it works on a copy of the directory and does not
        // touch State.
        auto directory = versions_path(data_directory);
        return directory ? versions_reply(directory.value()) : failure(directory.error());
    });
}

// The name is read and copied while the request is still at hand; the operation may run after this
// handler has returned.
void read_dashboard_version_command(State& state, const Request& request) {
    run_aside(state.services.post, request.reply,
              [data_directory = state.services.data_directory, name = request.text("name")] {
                  auto directory = versions_path(data_directory);
                  return directory ? version_reply(directory.value(), name) : failure(directory.error());
              });
}

void load_settings_command(State& state, const Request& request) {
    auto directory = state.config_directory();
    if (!directory) return request.reply(failure(directory.error()));
    auto settings = load_settings(directory.value());
    request.reply(settings ? success(json_dump(settings.value())) : failure(settings.error()));
}

void save_settings_command(State& state, const Request& request) {
    // The messages follow the choice of language at once, kept or not.
    choose_message_language(chosen_language(request.value("settings")));
    auto directory = state.config_directory();
    if (!directory) return request.reply(failure(directory.error()));
    request.reply(null_or_failure(save_settings(directory.value(), request.value("settings"))));
}

void get_language_command(State&, const Request& request) {
    request.reply(success(json{{"languages", desktop_languages()}}.dump()));
}

// The path is not checked here. The command table gives this command file_chosen_to_read in place
// of page access, and dispatch passes the chosen files to run_command along with it.
void read_import_file_command(State&, const Request& request) {
    auto text = import_text_reply(request.text("path"));
    request.reply(text ? success(std::move(text.value())) : failure(text.error()));
}

// Its table entry asks for file_chosen_to_write, the counterpart of the access used for reading.
void write_export_file_command(State&, const Request& request) {
    request.reply(null_or_failure(write_export_file(request.text("path"), request.text("text"))));
}

// --- The system: resources, processes, pictures, programs.

void get_system_stats_command(State& state, const Request& request) {
    if (!state.services.system_stats) return request.reply(failure(tr(monitor_unavailable)));
    // The monitor answers on its own time; the responder carries the reply back.
    state.services.system_stats(request.reply);
}

// Reading /proc takes a few milliseconds, and the first reading waits to measure CPU.
void with_processes(State& state, const Request& request,
                    std::function<CommandOutcome(const std::shared_ptr<ProcessWatch>&)> operation) {
    if (!state.services.processes) return request.reply(failure(tr(processes_unavailable)));
    // The operation holds its own share of the process watch, which therefore stays alive until
    // the work is done and the operation has been let go.
    run_aside(
        state.services.post, request.reply,
        [processes = state.services.processes, operation = std::move(operation)] { return operation(processes); });
}

// Only the exact word memory sorts by memory; a missing order or any other word sorts by CPU.
void list_processes_command(State& state, const Request& request) {
    const auto order =
        request.optional_text("order").value_or("cpu") == "memory" ? ProcessOrder::memory : ProcessOrder::cpu;
    with_processes(state, request, [order](const std::shared_ptr<ProcessWatch>& processes) {
        auto listing = processes->top(order, 10);
        return listing ? success(json_dump(listing_json(listing.value()))) : failure(listing.error());
    });
}

// The targets are parsed before the thread starts, so a malformed list is dealt with while the
// handler is still running.
void running_processes_command(State& state, const Request& request) {
    with_processes(
        state, request,
        [targets = process_ids_from_json(request.value("targets"))](const std::shared_ptr<ProcessWatch>& processes) {
            return success(process_ids_json(processes->running(targets)).dump());
        });
}

// Asks the processes to end with SIGTERM, which they can handle to close down in order. SIGKILL,
// which cannot be caught, is sent only when `force` is a boolean true.
void end_processes_command(State& state, const Request& request) {
    const json* force = request.find("force");
    const bool kill = force != nullptr && force->is_boolean() && force->get<bool>();
    with_processes(state, request,
                   [targets = process_ids_from_json(request.value("targets")),
                    kill](const std::shared_ptr<ProcessWatch>& processes) {
                       auto sent = processes->send_signal(targets, kill ? SIGKILL : SIGTERM);
                       // The number is JSON as it stands, so a value of 2 is answered as 2 without
                       // quotes.
                       return sent ? success(std::to_string(sent.value())) : failure(sent.error());
                   });
}

// Reads and answers at once on the calling thread, unlike describe_path_command, which goes
// through run_aside.
void read_local_image_command(State&, const Request& request) {
    request.reply(image_reply(request.text("path")));
}

void launch_application_command(State& state, const Request& request) {
    const std::string& target = request.text("target");
    // Compared as exact text with the set made by unconfirmed_targets, and before anything is
    // started. The message names the refused target.
    if (state.unconfirmed.contains(target)) return request.reply(failure(tr(unconfirmed_text, target)));
    // A desktop entry answers from the main loop, everything else at once.
    launch_application(target, state.services.launch_context,
                       [reply = request.reply](const Status& status) { reply(null_or_failure(status)); });
}

// Without a calculator the answer is null, the same as for a query that has no result, so the page
// needs one case for both.
void calculate_command(State& state, const Request& request) {
    if (!state.services.calculate) return request.reply(success(null_reply));
    // Answered on the calculator's thread, replied on the main one.
    state.services.calculate(
        request.text("query"), [reply = request.reply, post = state.services.post](std::optional<std::string> answer) {
            // The answer is text and goes out as a quoted, escaped JSON string: a result of 4 is
            // sent as "4". The text is built before the post, so only finished text crosses
            // between threads.
            auto text = answer ? json(*answer).dump() : std::string(null_reply);
            if (post)
                post([reply, text = std::move(text)]() mutable { reply(success(std::move(text))); });
            else
                reply(success(std::move(text)));
        });
}

// The list is handed on as the shared text it already is, without success(), which would need a
// string of its own. The callback keeps a copy of the responder because the answer may come later.
void list_applications_command(State& state, const Request& request) {
    if (!state.services.applications) return request.reply(failure(tr(applications_unavailable)));
    state.services.applications->request([reply = request.reply](Result<SharedText> list) {
        if (list)
            reply(list.value());
        else
            reply(failure(list.error()));
    });
}

void describe_path_command(State& state, const Request& request) {
    // The renderer is made here, on the main thread, and draws on the describing thread.
    std::shared_ptr<IconRenderer> icons = state.services.icons ? state.services.icons() : nullptr;
    // The renderer may be null, and describe_path is then given a null pointer. As part of the
    // operation it travels back with the reply, so this share of it is released on the main
    // thread, where it was made.
    run_aside(state.services.post, request.reply, [path = request.text("path"), icons = std::move(icons)] {
        auto described = describe_path(path, icons.get());
        return described ? success(std::move(described.value())) : failure(described.error());
    });
}

void file_type_icon_command(State& state, const Request& request) {
    const std::string& path = request.text("path");
    if (!state.services.file_icons) return request.reply(failure(tr(file_icons_unavailable)));
    auto icon = state.services.file_icons->icon_for(path);
    // The quotes are added by hand, which relies on icon_for giving text that has nothing to
    // escape.
    request.reply(icon ? success("\"" + icon.value() + '"') : failure(icon.error()));
}

// --- The window and the desktop.

void get_color_scheme_command(State& state, const Request& request) {
    if (!state.services.color_scheme) return request.reply(failure(tr("Preferenza del desktop non disponibile")));
    // The responder itself is handed over, so the service decides when the reply is sent.
    state.services.color_scheme(request.reply);
}

void set_text_size_command(State& state, const Request& request) {
    // The sizes a page can still be used at; the shell keeps to them too.
    constexpr double kMinTextPercent = 50;
    constexpr double kMaxTextPercent = 300;
    // null follows the desktop's text scaling; a number is the user's own size in percent.
    const json& value = request.value("percent");
    std::optional<int> percent;
    if (!value.is_null()) {
        // The type is tested first, because reading another type as a number would throw. Both
        // limits are included, and they are checked before rounding: 300.4 is refused and not
        // rounded down to 300.
        if (!value.is_number() || !std::isfinite(value.get<double>()) || value.get<double>() < kMinTextPercent ||
            value.get<double>() > kMaxTextPercent) {
            // The lines below count on refuse() not returning.
            request.refuse("percent", "expected null or a number from 50 to 300");
        }
        // Rounds to the nearest whole percent, halves upwards: 112.5 becomes 113.
        percent = static_cast<int>(std::lround(value.get<double>()));
    }
    // An empty value is passed on too, as it is what returns the page to the desktop's scaling.
    if (state.services.text_size) state.services.text_size(percent);
    request.reply(success(null_reply));
}

// Builds a JSON array by hand; without the service the array is empty.
void dropped_uris_command(State& state, const Request& request) {
    const std::vector<std::string> uris =
        state.services.dropped_uris ? state.services.dropped_uris() : std::vector<std::string>{};
    std::string reply = "[";
    for (const auto& uri : uris) {
        // The comma belongs to the item and is added to the reply only with it, so a URI that is
        // dropped leaves no gap. If the second of a, b and c cannot be written, the reply is
        // ["a","c"].
        std::string item = reply.size() > 1 ? "," : "";
        // A URI that is not UTF-8 cannot reach the page.
        if (json_text::append_string(item, uri)) reply += item;
    }
    reply += ']';
    request.reply(success(std::move(reply)));
}

// The service is called without a test: the constructor registers the two dialog commands only
// when there is one. The same holds for the openers below.
void choose_file_command(State& state, const Request& request, FileUse use) {
    state.services.choose_file(use, request.args, request.reply);
}

// Opening with a named program is not offered: the page never asks for it.
void refuse_with(const Request& request) {
    // A missing `with` and a null one are both accepted, and any other value is refused before
    // something is opened.
    if (const json* with = request.find("with"); with != nullptr && !with->is_null()) {
        request.refuse("with", "expected null: only the default handler is used");
    }
}

void open_url_command(State& state, const Request& request) {
    refuse_with(request);
    state.services.open_url(request.text("url"), request.reply);
}

void open_path_command(State& state, const Request& request) {
    refuse_with(request);
    state.services.open_path(request.text("path"), request.reply);
}

// Turns plain text into a quoted JSON string for the name, version and identifier commands.
void product_answer(const Request& request, const std::string& value) {
    request.reply(success(json_dump(value)));
}

// --- Service checks, machines and their history.

PinnedCertificates pins_argument(const Request& request) {
    // Stays empty when the page sends no `pinned`, so callers always have a set to pass on.
    PinnedCertificates pins;
    if (const json* pinned = request.find("pinned")) {
        auto parsed = pins_from_json(*pinned);
        // Refusing ends the handler, so the value below is taken only from a list that could be
        // parsed.
        if (!parsed) request.refuse("pinned", parsed.error());
        pins = std::move(parsed.value());
    }
    return pins;
}

void set_status_targets_command(State& state, const Request& request) {
    if (!state.services.service_status) return request.reply(failure(tr(status_unavailable)));
    auto targets = targets_from_json(request.value("targets"));
    if (!targets) request.refuse("targets", targets.error());
    const json* alerts = request.find("notifications");
    // Alerts are on unless the page says otherwise. The plain read as a boolean relies on the kind
    // given in the command table, boolean_if_given.
    const bool notify = alerts == nullptr || alerts->get<bool>();
    // The pins are parsed as an argument of the call, hence before set_targets runs: a malformed
    // list leaves the earlier targets in place. What set_targets returns is the reply.
    request.reply(success(json_dump(
        state.services.service_status->set_targets(std::move(targets.value()), notify, pins_argument(request)))));
}

void check_status_now_command(State& state, const Request& request) {
    if (!state.services.service_status && !state.services.machines) return request.reply(failure(status_unavailable));
    // The table declares `ids` as a list of texts, which this conversion depends on.
    const auto list = request.value("ids").get<std::vector<std::string>>();
    // Web checks and machine reads alike: each ignores the ids that are not its own.
    if (state.services.service_status) state.services.service_status->check_now(list);
    if (state.services.machines) state.services.machines->watch().read_now(list);
    request.reply(success(null_reply));
}

void set_machine_targets_command(State& state, const Request& request) {
    if (!state.services.machines) return request.reply(failure(tr(machines_unavailable)));
    auto targets = machine_targets_from_json(request.value("targets"));
    if (!targets) request.refuse("targets", targets.error());
    // Seconds from the page become milliseconds, so 2.5 gives 2500. A missing or null interval
    // leaves the current one unchanged. It is set before the targets, so that they are taken on
    // with the new pace.
    if (const json* seconds = request.find("interval"); seconds != nullptr && !seconds->is_null()) {
        state.services.machines->watch().set_interval(
            std::chrono::milliseconds(static_cast<std::int64_t>(seconds->get<double>() * 1000)));
    }
    request.reply(success(json_dump(state.services.machines->watch().set_targets(std::move(targets.value())))));
}

void read_history_command(State& state, const Request& request) {
    const std::string& id = request.text("id");
    if (!state.services.history) return request.reply(failure(tr("Cronologia non disponibile")));
    // GLib counts microseconds since the Unix epoch; the history is asked in whole seconds.
    const std::int64_t now = g_get_real_time() / G_USEC_PER_SEC;
    request.reply(success(json_dump(state.services.history->describe(id, now))));
}

void forget_history_command(State& state, const Request& request) {
    const std::string& id = request.text("id");
    // Without a history there is nothing to forget, so the command succeeds all the same, whereas
    // reading it fails.
    if (state.services.history) state.services.history->forget(id);
    request.reply(success(null_reply));
}

void wake_machine_command(State&, const Request& request) {
    // Parsed first, so that a malformed address ends the command before the network is looked at.
    const auto mac = parse_mac_address(request.text("mac"));
    if (!mac) return request.reply(failure(tr("Indirizzo MAC non valido")));
    std::optional<std::string> address = request.optional_text("address");
    // An empty address means the same as none: the broadcast address of this computer's network is
    // used. If there is no such address either, nothing is sent.
    if (!address || address->empty()) address = default_broadcast_address();
    if (!address) return request.reply(failure(tr("Nessuna rete attiva su cui inviare il pacchetto")));
    const json* port = request.find("port");
    // A missing or null port falls back to kWakePort.
    request.reply(null_or_failure(
        send_magic_packet(*mac, *address, port != nullptr && !port->is_null() ? port->get<int>() : kWakePort)));
}

void list_prometheus_instances_command(State& state, const Request& request) {
    const std::string& url = request.text("url");
    if (!state.services.machines) return request.reply(failure(tr(machines_unavailable)));
    // The comparison is by exact prefix, so an address with another scheme, or with none, does not
    // reach the reader.
    if (!url.starts_with("http://") && !url.starts_with("https://"))
        return request.reply(failure(tr("Indirizzo non valido")));
    state.services.machines->reader().list_instances(
        url, [reply = request.reply](Result<std::vector<std::string>> listed) {
            reply(listed ? success(json_dump(json(listed.value()))) : failure(listed.error()));
        });
}

// --- Web tiles: their icons, widgets and keys, and this computer's public address.

void fetch_site_icon_command(State& state, const Request& request) {
    const std::string& url = request.text("url");
    if (!state.services.site_icons) return request.reply(failure(tr(site_icons_unavailable)));
    // Only what the user put on the dashboard is ever contacted.
    if (!state.web_targets.contains(url)) return request.reply(failure(tr(not_a_web_tile)));
    // The data URL has nothing to escape inside a JSON string.
    state.services.site_icons->fetch(url, [reply = request.reply](Result<std::string> icon) {
        reply(icon ? success("\"" + icon.value() + '"') : failure(icon.error()));
    });
}

void get_public_address_command(State& state, const Request& request) {
    if (!state.services.public_address) return request.reply(failure(tr("Indirizzo pubblico non disponibile")));
    // Only the service saved in the preferences (or the default one) is asked, whatever the
    // page sends, and only when the user presses the button that sends this.
    std::string service = public_address_default_service;
    // Every obstacle on the way keeps the default service: no directory, unreadable preferences,
    // an entry that is missing, empty or not text. The preferences are read afresh each time, so a
    // saved change counts at the next press.
    if (auto directory = state.config_directory()) {
        if (auto settings = load_settings(directory.value()); settings && settings.value().is_object()) {
            const auto chosen = settings.value().find("publicAddressService");
            if (chosen != settings.value().end() && chosen->is_string() && !chosen->get<std::string>().empty()) {
                service = chosen->get<std::string>();
            }
        }
    }
    state.services.public_address(service, [reply = request.reply](Result<std::string> address) {
        // Unlike the icons, this text comes without a promise that it needs no escaping, so it is
        // encoded as JSON.
        reply(address ? success(json(address.value()).dump()) : failure(address.error()));
    });
}

void set_widgets_command(State& state, const Request& request) {
    if (!state.services.widgets) return request.reply(failure(tr(widgets_unavailable)));
    auto targets = widget_targets_from_json(request.value("widgets"));
    if (!targets) request.refuse("widgets", targets.error());
    // As with the status targets, the pins are parsed before the engine is called, so a refusal
    // leaves its present widgets alone. The reply is what set_widgets returns.
    request.reply(
        success(json_dump(state.services.widgets->set_widgets(std::move(targets.value()), pins_argument(request)))));
}

void test_widget_command(State& state, const Request& request) {
    // The single widget is wrapped in a list so that it passes the same parser as the widgets of a
    // whole dashboard; front() then takes the one target back out.
    auto parsed = widget_targets_from_json(json::array({request.value("widget")}));
    if (!parsed) request.refuse("widget", parsed.error());
    if (!state.services.widgets) return request.reply(failure(tr(widgets_unavailable)));
    // Tries the widget without making it part of the set given by set_widgets_command. The
    // responder is copied into the callback, which may run later.
    state.services.widgets->test(parsed.value().front(),
                                 [reply = request.reply](const json& result) { reply(success(json_dump(result))); });
}

void store_widget_secret_command(State& state, const Request& request) {
    const std::string& value = request.text("value");
    const auto label = request.optional_text("label");
    // The address the key is for: the key is only ever sent to that origin.
    const auto origin = web_origin(request.text("url"));
    // An address with no web origin stops the command before the key is stored, since a key has to
    // be tied to an origin.
    if (!origin) return request.reply(failure(tr(widget_address_invalid)));
    if (!state.services.secrets) return request.reply(failure(tr(widgets_unavailable)));
    // A missing label is stored as empty text. The id that comes back is what tiles use to refer
    // to the key, and what follow_secrets tracks.
    auto stored = state.services.secrets->store(SecretStore::Secret{value, label.value_or(""), *origin});
    if (!stored) return request.reply(failure(stored.error()));
    // The key itself is never sent back: only where it went.
    request.reply(success(json{{"secret", stored.value().id}, {"keyring", stored.value().keyring}}.dump()));
}

void list_widget_presets_command(State&, const Request& request) {
    request.reply(success(json_dump(widget_presets_json())));
}

using Kind = ArgumentKind;
// A short name that keeps the table below readable; most of its commands have this access.
constexpr CommandAccess page = CommandAccess::page;

// One command: its name, who may call it, the arguments it reads and its handler.
struct Entry {
    // A view, so the name must outlive the table. The names used here are literals, which last as
    // long as the program.
    std::string_view name;
    CommandAccess access;
    std::vector<Argument> arguments;
    std::function<void(State&, const Request&)> handler;
};

// The order of the entries is free, as the constructor sorts them, but a name must appear once.
// The argument kinds matter to the handlers, some of which convert a value without checking its
// type, so the two have to be changed together.
std::vector<Entry> program_commands() {
    return {
        {"load_dashboard", page, {}, load_dashboard_command},
        {"save_dashboard", page, {{"items", Kind::value}, {"background", Kind::optional_text}}, save_dashboard_command},
        {"list_dashboard_versions", page, {}, list_dashboard_versions_command},
        {"read_dashboard_version", page, {{"name", Kind::text}}, read_dashboard_version_command},
        {"load_settings", page, {}, load_settings_command},
        {"save_settings", page, {{"settings", Kind::object}}, save_settings_command},
        {"get_language", page, {}, get_language_command},
        {"read_import_file", CommandAccess::file_chosen_to_read, {{"path", Kind::text}}, read_import_file_command},
        {"write_export_file",
         CommandAccess::file_chosen_to_write,
         {{"path", Kind::text}, {"text", Kind::text}},
         write_export_file_command},
        {"get_system_stats", page, {}, get_system_stats_command},
        {"list_processes", page, {{"order", Kind::optional_text}}, list_processes_command},
        {"running_processes", page, {{"targets", Kind::value}}, running_processes_command},
        {"end_processes", page, {{"targets", Kind::value}}, end_processes_command},
        {"read_local_image", page, {{"path", Kind::text}}, read_local_image_command},
        {"launch_application", page, {{"target", Kind::text}}, launch_application_command},
        {"calculate", page, {{"query", Kind::text}}, calculate_command},
        {"list_applications", page, {}, list_applications_command},
        {"describe_path", page, {{"path", Kind::text}}, describe_path_command},
        {"file_type_icon", page, {{"path", Kind::text}}, file_type_icon_command},
        {"get_color_scheme", page, {}, get_color_scheme_command},
        {"set_text_size", page, {{"percent", Kind::value}}, set_text_size_command},
        {"dropped_uris", page, {}, dropped_uris_command},
        {"set_status_targets",
         page,
         {{"targets", Kind::value}, {"notifications", Kind::boolean_if_given}},
         set_status_targets_command},
        {"check_status_now", page, {{"ids", Kind::text_list}}, check_status_now_command},
        {"set_machine_targets",
         page,
         {{"targets", Kind::value}, {"interval", Kind::optional_number}},
         set_machine_targets_command},
        {"read_history", page, {{"id", Kind::text}}, read_history_command},
        {"forget_history", page, {{"id", Kind::text}}, forget_history_command},
        {"wake_machine",
         page,
         {{"mac", Kind::text}, {"address", Kind::optional_text}, {"port", Kind::optional_integer}},
         wake_machine_command},
        {"list_prometheus_instances", page, {{"url", Kind::text}}, list_prometheus_instances_command},
        {"fetch_site_icon", page, {{"url", Kind::text}}, fetch_site_icon_command},
        {"get_public_address", page, {}, get_public_address_command},
        {"set_widgets", page, {{"widgets", Kind::value}}, set_widgets_command},
        {"test_widget", page, {{"widget", Kind::value}}, test_widget_command},
        {"store_widget_secret",
         page,
         {{"value", Kind::text}, {"label", Kind::optional_text}, {"url", Kind::text}},
         store_widget_secret_command},
        {"list_widget_presets", page, {}, list_widget_presets_command},
    };
}

}  // namespace

// The services are moved into the shared State, and each handler is wrapped so that it carries a
// share of it. A command can therefore be run with nothing but the request.
CommandBridge::CommandBridge(CommandServices services) : state_(std::make_shared<State>(std::move(services))) {
    const auto add = [this](std::string_view name, CommandAccess access, std::vector<Argument> arguments,
                            std::function<void(State&, const Request&)> handler, std::string_view argument_name = {}) {
        commands_.push_back(CommandSpec{
            .name = name,
            .access = access,
            .arguments = std::move(arguments),
            .handler = [state = state_,
                        handler = std::move(handler)](const Request& request) { handler(*state, request); },
            .argument_name = argument_name,
        });
    };
    // The list is a temporary that lives until the loop ends, so its arguments and handlers can be
    // moved out.
    for (Entry& entry : program_commands()) {
        add(entry.name, entry.access, std::move(entry.arguments), std::move(entry.handler));
    }
    // The shell's services, by their service names and as their argument errors name them.
    const CommandServices& given = state_->services;
    // Read from State, because the constructor's own parameter has been moved from. A command
    // whose service is missing is not registered at all, and dispatch then reports it as unknown.
    if (given.choose_file) {
        add(
            "plugin:dialog|open", page, {{"options", Kind::optional_object}},
            [](State& state, const Request& request) { choose_file_command(state, request, FileUse::Read); }, "open");
        // Shares its handler with the open dialog and differs only in the use of the file, Write
        // in place of Read.
        add(
            "plugin:dialog|save", page, {{"options", Kind::optional_object}},
            [](State& state, const Request& request) { choose_file_command(state, request, FileUse::Write); }, "save");
    }
    if (given.open_url) add("plugin:opener|open_url", page, {{"url", Kind::text}}, open_url_command, "open_url");
    if (given.open_path) add("plugin:opener|open_path", page, {{"path", Kind::text}}, open_path_command, "open_path");
    // These three need no optional service, so they are registered in every case.
    add("plugin:app|name", page, {},
        [](State& state, const Request& r) { product_answer(r, state.services.product.name); });
    add("plugin:app|version", page, {},
        [](State& state, const Request& r) { product_answer(r, state.services.product.version); });
    add("plugin:app|identifier", page, {},
        [](State& state, const Request& r) { product_answer(r, state.services.product.identifier); });
    // find searches by halves and would miss names in an unsorted list, so this must stay after
    // the last add.
    std::sort(commands_.begin(), commands_.end(),
              [](const CommandSpec& a, const CommandSpec& b) { return a.name < b.name; });
}

// The search stops at the first name that is not smaller than the one asked for. For an unknown
// name that is a neighbour or the end, hence the test for equality. The pointer leads into
// commands_, and stays good while that list is unchanged.
const CommandSpec* CommandBridge::find(std::string_view command) const {
    const auto found =
        std::lower_bound(commands_.begin(), commands_.end(), command,
                         [](const CommandSpec& spec, std::string_view name) { return spec.name < name; });
    return found != commands_.end() && found->name == command ? &*found : nullptr;
}

// False means that no command has this name and that no reply was sent, so the caller has to
// answer. True means that the command was handed to run_command, not that it succeeded: its
// outcome goes through `reply`, which some handlers call only later.
bool CommandBridge::dispatch(std::string_view command, const json& args, const Responder& reply,
                             const FileChoice& chosen) const {
    const CommandSpec* found = find(command);
    if (found == nullptr) return false;
    run_command(*found, args, reply, chosen);
    return true;
}

}  // namespace quenzar
