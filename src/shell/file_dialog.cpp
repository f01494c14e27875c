// "plugin:dialog|open" and "plugin:dialog|save": the desktop's native file chooser, answering with
// the chosen path or null. The chosen files are kept for the commands that may act on them: the
// open dialog's for a read, the save dialog's for a write.

#include <filesystem>
#include <string>
#include <vector>

#include "common/glib_ptr.hpp"
#include "common/translation.hpp"
#include "shell/dialog_answers.hpp"
#include "shell/shell_runtime.hpp"

namespace quenzar {

namespace {

// The checked form of the page's `options` argument; a key that is absent or null keeps the
// default given here.
struct DialogOptions {
    bool multiple = false;
    bool directory = false;
    // The save dialog's proposed file name.
    std::string default_name;
    // One entry of the chooser's file type list; extensions come without the leading "*.", which
    // case_insensitive_pattern adds.
    struct Filter {
        std::string name;
        std::vector<std::string> extensions;
    };
    std::vector<Filter> filters;
};

// Reads the options into a DialogOptions, or fails with an error naming the first key of the wrong
// type, so that no dialog opens on a malformed request. Unknown keys are ignored.
Result<DialogOptions> parse_options(const nlohmann::json& args, const std::string& command) {
    using R = Result<DialogOptions>;
    DialogOptions options;
    if (!args.contains("options") || args["options"].is_null()) return R::ok(options);
    const nlohmann::json& o = args["options"];
    if (!o.is_object()) return R::fail(argument_error_text(command, "options", "expected an object"));
    for (auto [key, target] : {std::pair{"multiple", &options.multiple}, std::pair{"directory", &options.directory}}) {
        if (!o.contains(key) || o[key].is_null()) continue;
        if (!o[key].is_boolean())
            return R::fail(argument_error_text(command, std::string("options.") + key, "expected a boolean"));
        *target = o[key].get<bool>();
    }
    if (o.contains("defaultPath") && !o["defaultPath"].is_null()) {
        if (!o["defaultPath"].is_string())
            return R::fail(argument_error_text(command, "options.defaultPath", "expected a string"));
        options.default_name = o["defaultPath"].get<std::string>();
    }
    if (o.contains("filters") && !o["filters"].is_null()) {
        // Built ahead because several checks below return the same text.
        auto error =
            R::fail(argument_error_text(command, "options.filters", "expected a list of { name, extensions } objects"));
        if (!o["filters"].is_array()) return error;
        for (const auto& f : o["filters"]) {
            if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
                !f["extensions"].is_array()) {
                return error;
            }
            DialogOptions::Filter filter{f["name"].get<std::string>(), {}};
            for (const auto& e : f["extensions"]) {
                if (!e.is_string()) return error;
                filter.extensions.push_back(e.get<std::string>());
            }
            options.filters.push_back(std::move(filter));
        }
    }
    return R::ok(std::move(options));
}

// GTK's patterns are case-sensitive: "*.[pP][nN][gG]" accepts photo.PNG too.
std::string case_insensitive_pattern(const std::string& extension) {
    std::string pattern = "*.";
    // Works byte by byte: the parts of a UTF-8 character beyond ASCII are not letters here and
    // pass through unchanged, without a second case.
    for (unsigned char c : extension) {
        if (g_ascii_isalpha(c)) {
            pattern += '[';
            pattern += static_cast<char>(g_ascii_tolower(c));
            pattern += static_cast<char>(g_ascii_toupper(c));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            // Brackets take away a wildcard's meaning: "c?" becomes "*.[cC][?]" and matches a real
            // question mark only.
            pattern += '[';
            pattern += static_cast<char>(c);
            pattern += ']';
        } else {
            pattern += static_cast<char>(c);
        }
    }
    return pattern;
}

// Gives the JSON the page receives: null for no path, an array when `multiple` is set even for a
// single path, otherwise the first path as a string.
std::string answer_json(const std::vector<std::string>& paths, bool multiple) {
    if (paths.empty()) return "null";
    nlohmann::json value = multiple ? nlohmann::json(paths) : nlohmann::json(paths.front());
    // A file name need not be valid UTF-8; with the default handler dump would throw on one, here
    // the bad bytes become U+FFFD.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// What on_response needs once the dialog closes. show_dialog allocates it and on_response deletes
// it; `runtime` is not owned and must outlive the dialog.
struct PendingDialog {
    ShellRuntime* runtime;
    Responder reply;
    bool multiple;
    FileUse use;
};

// Ends a dialog started by show_dialog: any response other than accept leaves `paths` empty, which
// the page sees as null.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
    std::vector<std::string> paths;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* it = files; it != nullptr; it = it->next) {
            // The list and its strings belong to the caller, so each string is freed after it is
            // copied and the list after the loop.
            paths.emplace_back(static_cast<char*>(it->data));
            g_free(it->data);
        }
        g_slist_free(files);
    }
    // Kept before the reply, so that a command the page sends on receiving the path finds it
    // already recorded.
    pending->runtime->chosen_files.keep(paths, pending->use);
    pending->reply(CommandOutcome::ok(answer_json(paths, pending->multiple)));
    // Drops the reference that gtk_file_chooser_native_new gave to the opening function.
    g_object_unref(dialog);
}

// The scripted answer of the automation build, when it has one; true when it answered.
bool answer_from_script(ShellRuntime& runtime, bool multiple, FileUse use, const Responder& reply) {
    if (!runtime.profile.dialog_answers_file) return false;
    auto answer = take_dialog_answer(*runtime.profile.dialog_answers_file);
    if (!answer) {
        // An error counts as answered too, so a scripted run does not fall back to a real dialog.
        reply(CommandOutcome::fail(answer.error()));
        return true;
    }
    std::vector<std::string> paths;
    if (answer.value()) paths.push_back(*answer.value());
    runtime.chosen_files.keep(paths, use);
    reply(CommandOutcome::ok(answer_json(paths, multiple)));
    return true;
}

void add_filters(GtkFileChooser* chooser, const DialogOptions& options) {
    for (const auto& f : options.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& extension : f.extensions) {
            gtk_file_filter_add_pattern(filter, case_insensitive_pattern(extension).c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
}

// Takes over the caller's reference to the chooser and returns at once; on_response sends the
// reply later, which is why `reply` is copied into the heap-allocated PendingDialog.
void show_dialog(ShellRuntime& runtime, GtkFileChooserNative* chooser, bool multiple, FileUse use,
                 const Responder& reply) {
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    auto* pending = new PendingDialog{&runtime, reply, multiple, use};
    g_signal_connect(chooser, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

// Parses the options, tries the scripted answer, and only then builds a chooser. Malformed options
// thus fail the same way in a scripted run.
void open_file_dialog(ShellRuntime& runtime, const nlohmann::json& args, const Responder& reply) {
    auto options = parse_options(args, "open");
    if (!options) {
        reply(CommandOutcome::fail(options.error()));
        return;
    }
    if (answer_from_script(runtime, options.value().multiple, FileUse::Read, reply)) return;

    const bool directory = options.value().directory;
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        directory ? tr("Scegli una cartella") : tr("Apri"), GTK_WINDOW(runtime.window),
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, tr("_Apri"), tr("_Annulla"));
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), options.value().multiple);
    // on_response asks for file names, which exist only for local files.
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
    add_filters(GTK_FILE_CHOOSER(chooser), options.value());
    show_dialog(runtime, chooser, options.value().multiple, FileUse::Read, reply);
}

// Follows open_file_dialog with a single path to write: `multiple` and `directory` are checked by
// parse_options but have no effect here.
void save_file_dialog(ShellRuntime& runtime, const nlohmann::json& args, const Responder& reply) {
    auto options = parse_options(args, "save");
    if (!options) {
        reply(CommandOutcome::fail(options.error()));
        return;
    }
    if (answer_from_script(runtime, false, FileUse::Write, reply)) return;

    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        tr("Salva"), GTK_WINDOW(runtime.window), GTK_FILE_CHOOSER_ACTION_SAVE, tr("_Salva"), tr("_Annulla"));
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    // Only a name: a path from the page does not pick the folder the dialog opens in.
    const std::string name = std::filesystem::path(options.value().default_name).filename().string();
    // "/home/docs/a.pdf" proposes "a.pdf"; "docs/" has no last part and leaves the name field as
    // it is.
    if (!name.empty()) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), name.c_str());
    add_filters(GTK_FILE_CHOOSER(chooser), options.value());
    show_dialog(runtime, chooser, false, FileUse::Write, reply);
}

}  // namespace quenzar
