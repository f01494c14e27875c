// The search provider as the desktop reaches it: started by the session bus on the first call
// (dbus-run-session with the build's service folder, see CMakeLists.txt), asked with `gdbus`,
// against a dashboard file in a sandbox of its own. Opening a tile is recorded by a fake
// `xdg-open` and a recording desktop entry; the window's "launcher-query" action by a fake
// application on the same bus.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/main_loop.hpp"

namespace {

namespace fs = std::filesystem;

// Used as the destination of calls and, in TearDown, to find the process to end.
constexpr const char* kProvider = "it.quenzardashboard.app.SearchProvider";
constexpr const char* kPath = "/it/quenzardashboard/app/SearchProvider";

using quenzar::testing::iterate_until;

// A file that does not exist gives an empty list, as the first getline fails at once. opened()
// depends on that before anything has been started.
std::vector<std::string> lines_of(const fs::path& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// Makes the parent folders and replaces a file that is already there. The stream is a temporary,
// so the text is flushed and closed before the permissions are set; the scripts pass owner_all
// because they must be executable.
void write_file(const fs::path& path, const std::string& text,
                fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    fs::permissions(path, perms);
}

// Connects once and keeps the connection for the whole run. Without a session bus it stays null,
// which SetUp reports before a test goes on.
GDBusConnection* session() {
    static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return bus;
}

// A stand-in for the running program's application interface: records ActivateAction calls.
class FakeApplication {
public:
    FakeApplication() {
        // Parsed once and kept, as the registrations of later instances use the same description.
        static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.Application'>"
            "<method name='Activate'><arg type='a{sv}' direction='in'/></method>"
            "<method name='Open'><arg type='as' direction='in'/><arg type='a{sv}' direction='in'/></method>"
            "<method name='ActivateAction'><arg type='s' direction='in'/><arg type='av' direction='in'/>"
            "<arg type='a{sv}' direction='in'/></method></interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
               GDBusMethodInvocation* invocation, gpointer data) {
                // The pointer is the `this` given at registration, so the object must not move or
                // end while it is registered.
                auto* self = static_cast<FakeApplication*>(data);
                // Printed without type annotations, which gives the form the tests compare, such
                // as "ActivateAction ('launcher-query', [<'jelly fin'>], {})".
                gchar* text = g_variant_print(parameters, FALSE);
                self->calls.push_back(std::string(method) + " " + text);
                g_free(text);
                // All the methods return nothing, so null stands for the empty reply. It still has
                // to be sent, or the caller would wait for its timeout.
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr,
            nullptr,
            {}};
        // The object is registered before the name is requested, so a caller that sees the name
        // finds the interface already there.
        object_ = g_dbus_connection_register_object(session(), "/it/quenzardashboard/app", node->interfaces[0], &vtable,
                                                    this, nullptr, nullptr);
        owner_ = g_bus_own_name_on_connection(
            session(), "it.quenzardashboard.app", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer data) { static_cast<FakeApplication*>(data)->owned = true; },
            nullptr, this, nullptr);
        // The name is granted through a callback that runs in the main loop. Without this wait a
        // test could activate a result before the provider can reach this application.
        iterate_until([this] { return owned; });
    }
    // The reverse of the constructor: the name goes first, then the object behind it. Both
    // registrations hold `this`, so neither may outlive it.
    ~FakeApplication() {
        g_bus_unown_name(owner_);
        g_dbus_connection_unregister_object(session(), object_);
    }
    // Filled only while the main loop runs, in the order the calls arrive; tests wait for the
    // count before they compare.
    std::vector<std::string> calls;
    bool owned = false;

private:
    guint object_ = 0;
    guint owner_ = 0;
};

// Gives each test a folder of its own under /tmp and a provider that the bus starts on the first
// call. A test saves a dashboard, asks through call(), and reads what was opened from the log the
// fake programs append to.
class SearchProvider : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(session(), nullptr) << "run under dbus-run-session";
        // A writable array, not a string literal, because mkdtemp puts the real name in place of
        // the X's.
        char pattern[] = "/tmp/quenzar-search-XXXXXX";
        root_ = mkdtemp(pattern);
        data_ = root_ / "data";
        bin_ = root_ / "bin";
        log_ = root_ / "opened.log";
        const auto executable = fs::perms::owner_all;
        // Each start appends one line with the program's name and its arguments joined by spaces,
        // so the log tells which way a tile was opened and with what.
        write_file(bin_ / "xdg-open", "#!/bin/sh\nprintf 'xdg-open %s\\n' \"$*\" >> '" + log_.string() + "'\n",
                   executable);
        write_file(bin_ / "record-app", "#!/bin/sh\nprintf 'record-app %s\\n' \"$*\" >> '" + log_.string() + "'\n",
                   executable);
        // The tiles with target "recorder" mean this entry. Its Exec line ends in "started", which
        // gives the log line "record-app started", and its Icon is the one the description test
        // expects for the tile.
        write_file(data_ / "applications" / "recorder.desktop",
                   "[Desktop Entry]\nType=Application\nName=Recorder\nIcon=utilities-terminal\nExec=" +
                       (bin_ / "record-app").string() + " started\n");
        // The bus starts the provider with its own environment, which this call sets.
        GVariantBuilder environment;
        g_variant_builder_init(&environment, G_VARIANT_TYPE("a{ss}"));
        // The data folder holds both applications/ with the recording entry and the dashboard file
        // written by save_dashboard.
        g_variant_builder_add(&environment, "{ss}", "XDG_DATA_HOME", data_.c_str());
        g_variant_builder_add(&environment, "{ss}", "XDG_CONFIG_HOME", (root_ / "config").c_str());
        // The sandbox comes first, so the fake xdg-open is found before a real one in /usr/bin.
        g_variant_builder_add(&environment, "{ss}", "PATH", (bin_.string() + ":/usr/bin:/bin").c_str());
        GError* error = nullptr;
        // Has to happen before a test's first call to the provider: a process gets its environment
        // when it starts, and later changes do not reach it.
        GVariant* reply = g_dbus_connection_call_sync(session(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "UpdateActivationEnvironment",
                                                      g_variant_new("(a{ss})", &environment), nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        ASSERT_NE(reply, nullptr) << error->message;
        g_variant_unref(reply);
    }

    // Asks the bus for the process behind the name, ends it, and removes the folder last.
    void TearDown() override {
        // Ends the provider the bus started, so the next test starts a fresh one in its sandbox.
        GVariant* reply = g_dbus_connection_call_sync(session(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                      g_variant_new("(s)", kProvider), G_VARIANT_TYPE("(u)"),
                                                      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        // No reply means that nobody owns the name, as in a test that never reached the provider,
        // and there is nothing to end.
        if (reply != nullptr) {
            guint32 pid = 0;
            g_variant_get(reply, "(u)", &pid);
            g_variant_unref(reply);
            kill(static_cast<pid_t>(pid), SIGTERM);
            // SIGTERM returns at once. Until the name is free, the next test's calls would go to
            // the old process, which still has the previous sandbox in its environment.
            EXPECT_TRUE(iterate_until([] { return !has_owner(kProvider); }));
        }
        fs::remove_all(root_);
    }

    // Asks the bus itself, which does not start the service; a call to the provider's own name
    // would bring it back while TearDown waits for it to go. A failed call counts as not owned.
    static bool has_owner(const char* name) {
        GVariant* reply = g_dbus_connection_call_sync(
            session(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        gboolean owned = FALSE;
        if (reply != nullptr) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        return owned;
    }

    // Wraps the tiles as {"items": [...]} and replaces the file, so a second call in the same test
    // acts as an edit of the dashboard.
    void save_dashboard(const nlohmann::json& items) {
        write_file(data_ / "it.quenzardashboard.app" / "dashboard.json", nlohmann::json{{"items", items}}.dump());
    }

    // `gdbus call` of `method` with its arguments as gdbus takes them; the reply parsed as `type`.
    // The main loop runs meanwhile, so the fake application answers.
    GVariant* call(const std::string& method, const std::vector<std::string>& arguments, const char* type) {
        // Holds pointers into `method` and `arguments`, which outlive the start of the process.
        // The list must end in the null pointer added below, as g_subprocess_newv finds its end
        // that way.
        std::vector<const char*> argv = {"gdbus",         "call", "--session", "--dest",      kProvider,
                                         "--object-path", kPath,  "--method",  method.c_str()};
        for (const auto& argument : arguments) argv.push_back(argument.c_str());
        argv.push_back(nullptr);
        GError* error = nullptr;
        GSubprocess* process = g_subprocess_newv(
            argv.data(), static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE),
            &error);
        EXPECT_NE(process, nullptr);
        if (process == nullptr) return nullptr;
        // Carries the result out of the callback. `done` is kept apart from the texts because a
        // finished call may have left them null.
        struct Outcome {
            bool done = false;
            gchar* out = nullptr;
            gchar* err = nullptr;
        } outcome;
        g_subprocess_communicate_utf8_async(
            process, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* outcome = static_cast<Outcome*>(data);
                g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &outcome->out, &outcome->err,
                                                     nullptr);
                outcome->done = true;
            },
            &outcome);
        // The limit has to cover the provider's start as well, since the first call of a test is
        // what starts it.
        EXPECT_TRUE(iterate_until([&] { return outcome.done; }, std::chrono::seconds(20)));
        g_object_unref(process);
        std::string out = outcome.out != nullptr ? outcome.out : "";
        std::string err = outcome.err != nullptr ? outcome.err : "";
        g_free(outcome.out);
        g_free(outcome.err);
        // gdbus reports a failed call on its error stream, so any text there fails the test and
        // shows the message.
        EXPECT_EQ(err, "") << method;
        // Turns the printed reply back into a value and holds it to the expected type. A method
        // without results prints "()", which is parsed with the type "()". The caller owns the
        // value returned.
        GVariant* reply = g_variant_parse(G_VARIANT_TYPE(type), out.c_str(), nullptr, nullptr, &error);
        EXPECT_NE(reply, nullptr) << out << (error != nullptr ? error->message : "");
        g_clear_error(&error);
        return reply;
    }

    // `terms` is the text of a string array, such as "['importato', 'REGISTRATORE']". The ids keep
    // the provider's order, which the tests compare; a failed call gives an empty list besides the
    // failure already noted in call().
    std::vector<std::string> initial_results(const std::string& terms) {
        GVariant* reply = call("org.gnome.Shell.SearchProvider2.GetInitialResultSet", {terms}, "(as)");
        std::vector<std::string> ids;
        if (reply == nullptr) return ids;
        GVariantIter* iter = nullptr;
        // "&s" lends the string from the reply without a copy, so the ids are copied into the
        // vector before the reply is released.
        const gchar* id = nullptr;
        g_variant_get(reply, "(as)", &iter);
        while (g_variant_iter_next(iter, "&s", &id)) ids.emplace_back(id);
        g_variant_iter_free(iter);
        g_variant_unref(reply);
        return ids;
    }

    // Reads the log anew on each call, which lets a test poll it while the programs are still
    // starting.
    std::vector<std::string> opened() { return lines_of(log_); }

    fs::path root_, data_, bin_, log_;
};

// "rec" and "imported" start the same entry and differ in the untrusted mark, so a different
// outcome comes from that alone. "head" is a section with a title close to the "registratore"
// searches, yet it must not turn up in them. Only "media" brings an icon of its own.
const nlohmann::json kTiles = nlohmann::json::parse(R"([
  {"id": "cloud", "kind": "url", "title": "Nextcloud", "target": "https://cloud.example.invalid/apps"},
  {"id": "notes", "kind": "document", "title": "Appunti", "target": "/srv/notes/appunti.txt"},
  {"id": "rec", "kind": "app", "title": "Registratore", "target": "recorder"},
  {"id": "imported", "kind": "app", "title": "Registratore importato", "target": "recorder", "untrusted": true},
  {"id": "media", "kind": "url", "title": "Jellyfin", "target": "http://media.invalid:8096",
   "icon": "data:image/png;base64,iVBORw0KGgo="},
  {"id": "head", "kind": "section", "title": "Registratori"}
])");

TEST_F(SearchProvider, AnswersFromTheSavedFileWithTheQueryLast) {
    save_dashboard(kTiles);
    // One letter is missing from "nextcloud" and the tile is still found. The "open:" entry keeps
    // the query as typed, not as matched.
    EXPECT_EQ(initial_results("['nextclod']"), (std::vector<std::string>{"tile:cloud", "open:nextclod"}));
    EXPECT_EQ(initial_results("['registratore']"),
              (std::vector<std::string>{"tile:rec", "tile:imported", "open:registratore"}));
    // Both words have to match, in any order and whatever their case, so "tile:rec" drops out. The
    // terms are joined with a space and keep their capitals in the "open:" id.
    EXPECT_EQ(initial_results("['importato', 'REGISTRATORE']"),
              (std::vector<std::string>{"tile:imported", "open:importato REGISTRATORE"}));
    // Later searches narrow the same way.
    GVariant* narrowed = call("org.gnome.Shell.SearchProvider2.GetSubsearchResultSet",
                              {"['tile:rec', 'tile:imported']", "['appunti']"}, "(as)");
    ASSERT_NE(narrowed, nullptr);
    g_autofree gchar* printed = g_variant_print(narrowed, FALSE);
    EXPECT_STREQ(printed, "(['tile:notes', 'open:appunti'],)");
    g_variant_unref(narrowed);
    // A query of blanks gives nothing at all, not even the "open:" entry.
    EXPECT_EQ(initial_results("['   ']"), std::vector<std::string>{});
}

TEST_F(SearchProvider, ReadsTheFileAgainWhenItChanged) {
    save_dashboard(kTiles);
    EXPECT_EQ(initial_results("['jellyfin']"), (std::vector<std::string>{"tile:media", "open:jellyfin"}));
    // The new list has a Jellyfin tile under another id, so "tile:media" in the second answer
    // would mean that the old list was still in use.
    save_dashboard(nlohmann::json::array({{{"id", "jf"}, {"kind", "url"}, {"title", "Jellyfin 2"}, {"target", "x"}}}));
    EXPECT_EQ(initial_results("['jellyfin']"), (std::vector<std::string>{"tile:jf", "open:jellyfin"}));
}

// Nothing is saved here, so the file does not exist. That counts as a dashboard without tiles and
// not as an error: the "open:" entry is still offered.
TEST_F(SearchProvider, AnswersWithoutADashboardFile) {
    EXPECT_EQ(initial_results("['nextcloud']"), (std::vector<std::string>{"open:nextcloud"}));
}

TEST_F(SearchProvider, DescribesResultsWithNameTargetAndIcon) {
    save_dashboard(kTiles);
    GVariant* metas =
        call("org.gnome.Shell.SearchProvider2.GetResultMetas",
             {"['tile:cloud', 'tile:notes', 'tile:rec', 'tile:media', 'open:regi', 'tile:gone']"}, "(aa{sv})");
    ASSERT_NE(metas, nullptr);
    // The reply is a tuple with one member; this takes out the array of descriptions inside it.
    GVariant* list = g_variant_get_child_value(metas, 0);
    // Six ids are asked for and five come back. The check is an ASSERT because the loop below
    // reads five children by index.
    ASSERT_EQ(g_variant_n_children(list), 5u) << "an id no tile has any more is left out";
    struct Expected {
        const char *id, *name, *description, *icon;
    };
    // Where the icons come from: a general one for a link or a document, the desktop entry's for a
    // program, the embedded image as bytes for "media", and the application's own for the "open:"
    // entry. The texts are only beginnings, since more names or bytes may follow.
    const Expected expected[] = {
        {"tile:cloud", "Nextcloud", "https://cloud.example.invalid/apps", "('themed', <['web-browser'"},
        {"tile:notes", "Appunti", "/srv/notes/appunti.txt", "('themed', <['text-plain'"},
        {"tile:rec", "Registratore", "recorder", "('themed', <['utilities-terminal'"},
        {"tile:media", "Jellyfin", "http://media.invalid:8096", "('bytes', <[byte 0x89, 0x50"},
        {"open:regi", "Apri Quenzar", "Cerca «regi» nella dashboard", "('themed', <['it.quenzardashboard.app'"},
    };
    for (std::size_t i = 0; i < 5; ++i) {
        GVariantDict dict;
        g_variant_dict_init(&dict, g_variant_get_child_value(list, i));
        const gchar *id = nullptr, *name = nullptr, *description = nullptr;
        ASSERT_TRUE(g_variant_dict_lookup(&dict, "id", "&s", &id));
        ASSERT_TRUE(g_variant_dict_lookup(&dict, "name", "&s", &name));
        ASSERT_TRUE(g_variant_dict_lookup(&dict, "description", "&s", &description));
        // Looked up without a type, because an icon is a pair of a kind and a value, and the value
        // differs between a themed icon and bytes.
        GVariant* icon = g_variant_dict_lookup_value(&dict, "icon", nullptr);
        ASSERT_NE(icon, nullptr) << id;
        EXPECT_STREQ(id, expected[i].id);
        EXPECT_STREQ(name, expected[i].name);
        EXPECT_STREQ(description, expected[i].description);
        // Printed with type annotations, which is what writes the first element of the bytes as
        // "byte 0x89".
        gchar* printed = g_variant_print(icon, TRUE);
        EXPECT_TRUE(std::string(printed).starts_with(expected[i].icon)) << printed;
        g_free(printed);
    }
}

TEST_F(SearchProvider, OpensTilesAsAClickWould) {
    save_dashboard(kTiles);
    const std::string now = "uint32 0";
    // The link and the document go through xdg-open, the program through its desktop entry.
    for (const char* id : {"'tile:cloud'", "'tile:notes'", "'tile:rec'"})
        call("org.gnome.Shell.SearchProvider2.ActivateResult", {id, "['x']", now}, "()");
    // The programs run on their own and may write their line after the call has been answered, so
    // the log is polled until three lines are there.
    ASSERT_TRUE(iterate_until([&] { return opened().size() >= 3; })) << opened().size();
    auto lines = opened();
    // Three separate processes write in no fixed order; sorting makes the comparison independent
    // of it.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"record-app started", "xdg-open /srv/notes/appunti.txt",
                                               "xdg-open https://cloud.example.invalid/apps"}));
}

TEST_F(SearchProvider, OpensTheWindowForTheQueryAndForProgramsNotTrustedYet) {
    save_dashboard(kTiles);
    // Takes the application's name on the bus before the first activation, so the requests to open
    // the window arrive here.
    FakeApplication application;
    call("org.gnome.Shell.SearchProvider2.ActivateResult", {"'open:registra tore'", "['registra', 'tore']", "uint32 7"},
         "()");
    call("org.gnome.Shell.SearchProvider2.LaunchSearch", {"['jelly', 'fin']", "uint32 8"}, "()");
    // A program marked untrusted is not started. The window is opened with the tile's title as the
    // query instead, while the term "importato" that was searched for is not used.
    call("org.gnome.Shell.SearchProvider2.ActivateResult", {"'tile:imported'", "['importato']", "uint32 9"}, "()");
    ASSERT_TRUE(iterate_until([&] { return application.calls.size() >= 3; }));
    // Compared in order, which holds because each call waits for its reply before the next is
    // made.
    EXPECT_EQ(application.calls,
              (std::vector<std::string>{"ActivateAction ('launcher-query', [<'registra tore'>], {})",
                                        "ActivateAction ('launcher-query', [<'jelly fin'>], {})",
                                        "ActivateAction ('launcher-query', [<'Registratore importato'>], {})"}));
    EXPECT_EQ(opened(), std::vector<std::string>{}) << "the untrusted program did not start";
}

TEST_F(SearchProvider, RunnerMatchesAndRuns) {
    save_dashboard(kTiles);
    // The same service also answers KRunner's interface. The tile has relevance 1.0 and the
    // "open:" entry 0.99, which keeps the tile on top; 0.99 prints as 0.98999999999999999 because
    // doubles are written with 17 digits.
    GVariant* matches = call("org.kde.krunner1.Match", {"nextcloud"}, "(a(sssida{sv}))");
    ASSERT_NE(matches, nullptr);
    gchar* printed = g_variant_print(matches, FALSE);
    EXPECT_STREQ(printed,
                 "([('tile:cloud', 'Nextcloud', 'web-browser', 30, 1.0, {'subtext': "
                 "<'https://cloud.example.invalid/apps'>}), ('open:nextcloud', 'Apri Quenzar', "
                 "'it.quenzardashboard.app', 30, 0.98999999999999999, {'subtext': <'Cerca «nextcloud» nella "
                 "dashboard'>})],)");
    g_free(printed);
    // Takes the match id and an action id, which is empty for the plain choice. The result is the
    // same line in the log as for ActivateResult.
    call("org.kde.krunner1.Run", {"tile:cloud", ""}, "()");
    ASSERT_TRUE(iterate_until([&] { return !opened().empty(); }));
    EXPECT_EQ(opened(), std::vector<std::string>{"xdg-open https://cloud.example.invalid/apps"});
}

}  // namespace

namespace {

TEST_F(SearchProvider, AnswersSumsFirstAndCopiesTheAnswer) {
    save_dashboard(kTiles);
    // The first questions may come before the calculator has loaded; the answer comes once it has.
    std::vector<std::string> ids;
    // Asks the whole question again on each round. `ids` is captured by reference, so the answer
    // that ended the wait is the one compared below.
    ASSERT_TRUE(iterate_until([&] {
        ids = initial_results("['2+3*4']");
        return !ids.empty() && ids.front() == "calc:2+3*4";
    }));
    // The sum comes before the "open:" entry, and its id carries the question and not the result,
    // which is given only in the description.
    EXPECT_EQ(ids, (std::vector<std::string>{"calc:2+3*4", "open:2+3*4"}));
    GVariant* metas = call("org.gnome.Shell.SearchProvider2.GetResultMetas", {"['calc:2+3*4']"}, "(aa{sv})");
    ASSERT_NE(metas, nullptr);
    gchar* printed = g_variant_print(metas, FALSE);
    // 2+3*4 is 14. The result is both the name shown and the text for the clipboard, so both are
    // checked.
    EXPECT_NE(std::string(printed).find("'name': <'14'>"), std::string::npos) << printed;
    EXPECT_NE(std::string(printed).find("'clipboardText': <'14'>"), std::string::npos) << printed;
    g_free(printed);
    EXPECT_EQ(initial_results("['nextcloud']"), (std::vector<std::string>{"tile:cloud", "open:nextcloud"}))
        << "names are not sums";
}

}  // namespace
