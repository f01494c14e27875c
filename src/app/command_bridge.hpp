#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_reply.hpp"
#include "common/command_table.hpp"
#include "common/file_use.hpp"
#include "common/result.hpp"
#include "desktop/application_list.hpp"
#include "desktop/file_type_icon.hpp"
#include "desktop/program_starter.hpp"
#include "machines/history_store.hpp"
#include "machines/machine_watch.hpp"
#include "monitor/process_table.hpp"
#include "status/service_status.hpp"
#include "status/site_icon.hpp"
#include "store/file_stamp.hpp"
#include "store/secret_store.hpp"
#include "widgets/widget_engine.hpp"

namespace quenzar {

class VersionPace;

// What the host supplies to the program's commands.
struct CommandServices {
    // The per-user application data directory (it need not exist yet).
    std::function<Result<std::filesystem::path>()> data_directory;
    // The per-user configuration directory (it need not exist yet).
    std::function<Result<std::filesystem::path>()> config_directory;
    // Takes one resource sample and answers with its JSON text, or a message.
    std::function<void(Responder)> system_stats;
    // The processes, read on request only; none where the host offers none.
    std::shared_ptr<ProcessWatch> processes;
    // Launch contexts for desktop entries (startup notification); may be empty.
    LaunchContextSource launch_context;
    // The installed applications; none where the host offers no list.
    std::shared_ptr<ApplicationList> applications;
    // dashboard.json as the commands last loaded or saved it; shared with whoever watches the
    // file for changes by other programs. The bridge makes its own when none is given.
    std::shared_ptr<SeenStamp> seen_dashboard;
    // Which saves keep the file they replace as an earlier version (saves in quick succession keep
    // one between them). The bridge makes its own when none is given.
    std::shared_ptr<VersionPace> version_pace;
    // Draws the icon of a dropped desktop entry; may be empty (no icons then).
    IconRendererFactory icons;
    // The URIs of the last drag onto the window from another program, each handed over once.
    std::function<std::vector<std::string>()> dropped_uris;
    // The checks of the web tiles' services; none where the host runs no checks.
    std::shared_ptr<ServiceStatus> service_status;
    // Answers with the desktop's colour scheme ("dark" or "light" as a JSON string); may be empty.
    std::function<void(Responder)> color_scheme;
    // Sets the page's text size in percent (none: the desktop's text scaling); may be empty.
    std::function<void(std::optional<int> percent)> text_size;
    // Runs a task on the main thread, from any thread. Commands whose file work can be slow
    // (describing a dropped path, listing and reading the earlier versions) run on a thread of
    // their own and answer through it; without it they run at once.
    MainThreadPost post;
    // The shell's services the page asks for by their service names: the file dialogs (the open
    // dialog for a read, the save dialog for a write, with the page's `options`), answering with
    // the chosen path or null, and the opener. A command whose service is not given is not in the
    // table.
    std::function<void(FileUse use, const nlohmann::json& args, const Responder& reply)> choose_file;
    std::function<void(const std::string& url, const Responder& reply)> open_url;
    std::function<void(const std::string& path, const Responder& reply)> open_path;
    // The product's name, version and identifier, as the page may ask for them.
    struct Product {
        std::string name, version, identifier;
    } product;
    // Asks a service for this computer's public address (the service's address, then the
    // answer); none where the host offers none.
    std::function<void(const std::string& service, std::function<void(Result<std::string>)>)> public_address;
    // Fetches web tiles' own icons; none where the host offers none.
    std::shared_ptr<SiteIconFetcher> site_icons;
    // Draws documents' and folders' type icons; none where the host offers none.
    std::shared_ptr<FileTypeIcons> file_icons;
    // The web tiles' widgets and their keys.
    std::shared_ptr<WidgetEngine> widgets;
    std::shared_ptr<SecretStore> secrets;
    // Answers a launcher query that reads as a sum or a conversion (from any thread), or with
    // nothing; none where the host has no calculator.
    std::function<void(const std::string& query, std::function<void(std::optional<std::string>)> done)> calculate;
    // Reads the home lab's machines from their exporters; none where the host reads none.
    std::shared_ptr<MachineService> machines;
    // The history of every check and machine read; none where the host keeps none.
    std::shared_ptr<HistoryStore> history;
};

// The page's commands: each one's name, who may call it, its arguments and its handler, over the
// host's services.
class CommandBridge {
public:
    explicit CommandBridge(CommandServices services);

    // The command of that name, or null: the page bridge's lookup.
    const CommandSpec* find(std::string_view command) const;
    // Every command, by name.
    const std::vector<CommandSpec>& commands() const { return commands_; }

    // Runs `command` as the page bridge does, `chosen` answering for the commands that act on a
    // file the user chose: false, without replying, when there is no command of that name.
    bool dispatch(std::string_view command, const nlohmann::json& args, const Responder& reply,
                  const FileChoice& chosen = {}) const;

    // What the commands share; the handlers hold it, so that answers given later find it.
    struct State;

private:
    std::shared_ptr<State> state_;
    std::vector<CommandSpec> commands_;
};

// The targets of `items` (the dashboard's list) that only application tiles marked
// `"untrusted": true` hold: a tile of any kind but "url" and "document" starts its target as a
// program. Installed applications' desktop ids are not held: they are what the desktop offers.
std::set<std::string> unconfirmed_targets(const nlohmann::json& items);

// The targets of the web tiles (`"kind": "url"`) of `items`.
std::set<std::string> web_targets(const nlohmann::json& items);

}  // namespace quenzar
