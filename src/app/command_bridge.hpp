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
#include "common/file_use.hpp"
#include "common/result.hpp"
#include "desktop/application_list.hpp"
#include "desktop/file_type_icon.hpp"
#include "desktop/launcher.hpp"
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
    // Whether the user has just chosen `path` in a file dialog for `use`; each choice admits one
    // import (a choice in the open dialog) or one export (in the save dialog), so the page can
    // read or write no other file, nor write the file picked to be read. Nothing is admitted when
    // empty.
    std::function<bool(const std::string& path, FileUse use)> take_chosen_file;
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

// Routes the program's own commands by name to the native operations.
class CommandBridge {
public:
    explicit CommandBridge(CommandServices services);

    // Returns false, without replying, when `command` is not one of the program's commands.
    // `args` is the JSON object of named arguments the page sent.
    bool dispatch(std::string_view command, const nlohmann::json& args, const Responder& reply) const;

private:
    Result<std::filesystem::path> config_directory() const;

    CommandServices services_;
    // The targets only tiles marked untrusted hold, in the dashboard as last loaded or saved:
    // launch_application refuses them until the page has saved the user's "Avvia" (the mark
    // cleared), so no path of the page can start such a tile without asking first.
    std::shared_ptr<std::set<std::string>> unconfirmed_ = std::make_shared<std::set<std::string>>();
    // The web tiles' addresses in the dashboard as last loaded or saved: fetch_site_icon reaches
    // no other address.
    std::shared_ptr<std::set<std::string>> web_targets_ = std::make_shared<std::set<std::string>>();
    // Keys the saved dashboard refers to, and those its tiles no longer do: out of the store but
    // kept here for the session, so that undoing the deletion of their tile puts them back.
    struct SecretKeeping {
        std::set<std::string> referenced;
        std::map<std::string, SecretStore::Secret> released;
    };
    std::shared_ptr<SecretKeeping> secret_keeping_ = std::make_shared<SecretKeeping>();
    void follow_secrets(const nlohmann::json& items, bool saved) const;
};

// The targets of `items` (the dashboard's list) that only application tiles marked
// `"untrusted": true` hold: a tile of any kind but "url" and "document" starts its target as a
// program. Installed applications' desktop ids are not held: they are what the desktop offers.
std::set<std::string> unconfirmed_targets(const nlohmann::json& items);

// The targets of the web tiles (`"kind": "url"`) of `items`.
std::set<std::string> web_targets(const nlohmann::json& items);

}  // namespace quenzar
