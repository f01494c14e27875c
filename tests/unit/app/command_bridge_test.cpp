#include "app/command_bridge.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "../status/fakes.hpp"
#include "../store/test_support.hpp"
#include "common/translation.hpp"
#include "shell/chosen_files.hpp"
#include "store/version_history.hpp"
#include "support/loopback.hpp"

namespace quenzar {
namespace {

using nlohmann::json;
using testing::eventually;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;
using testing::write_script;
namespace fs = std::filesystem;

// What the bridge answered to one request.
struct Answer {
    bool handled = false;
    int replies = 0;
    std::optional<CommandOutcome> outcome;

    std::string text() const { return outcome && outcome->has_value() ? outcome->value() : "<no success>"; }
    std::string error() const { return outcome && !outcome->has_value() ? outcome->error() : "<no failure>"; }
};

class CommandBridgeTest : public ::testing::Test {
protected:
    CommandBridgeTest() : path_("PATH", (temp_ / "bin").string() + ":/usr/bin:/bin") {
        fs::create_directories(temp_ / "bin");
        write_script(temp_ / "bin" / "xdg-open", "printf '%s\\0' \"$@\" > '" + (temp_ / "opened.part").string() +
                                                     "'\n"
                                                     "mv '" +
                                                     (temp_ / "opened.part").string() + "' '" +
                                                     (temp_ / "opened").string() + "'\n");
    }

    fs::path data() const { return temp_ / "data" / "it.quenzardashboard.app"; }
    fs::path file() const { return data() / "dashboard.json"; }

    CommandBridge bridge() {
        CommandServices services;
        services.data_directory = [this] { return Result<fs::path>::ok(data()); };
        services.config_directory = [this] { return Result<fs::path>::ok(temp_ / "config" / "app"); };
        // One program: every call shares what was last loaded or saved.
        services.seen_dashboard = seen_;
        services.version_pace = pace_;
        services.system_stats = [this](Responder reply) {
            ++stats_requests_;
            reply(CommandOutcome::ok(R"({"cpuUsage":12.5})"));
        };
        services.post = post_to_default_context;
        services.icons = icons_;
        services.processes = std::make_shared<ProcessWatch>(temp_ / "root", ::getuid());
        services.public_address = [this](const std::string& service, std::function<void(Result<std::string>)> done) {
            asked_services_.push_back(service);
            done(Result<std::string>::ok("203.0.113.7"));
        };
        return CommandBridge(std::move(services));
    }

    // Dispatches one request and waits, running the main loop, for the reply of a handled one.
    Answer call(std::string_view command, const json& args) {
        Answer answer;
        answer.handled = bridge().dispatch(command, args, [&](CommandOutcome outcome) {
            EXPECT_EQ(g_thread_self(), main_thread_) << "a reply off the main thread";
            ++answer.replies;
            answer.outcome = std::move(outcome);
        });
        if (answer.handled) {
            EXPECT_TRUE(run_loop_until([&] { return answer.replies > 0; })) << "no reply";
        }
        return answer;
    }

    static void post_to_default_context(std::function<void()> task) {
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(task)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    // Runs the default main loop until `condition` holds; false after the limit.
    static bool run_loop_until(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    TempDir temp_;
    ScopedEnv path_;
    int stats_requests_ = 0;
    GThread* const main_thread_ = g_thread_self();
    IconRendererFactory icons_;
    std::shared_ptr<SeenStamp> seen_ = std::make_shared<SeenStamp>();
    std::shared_ptr<VersionPace> pace_ = std::make_shared<VersionPace>();
    std::vector<std::string> asked_services_;
};

TEST_F(CommandBridgeTest, SettingsStartEmptyAndComeBackAsSaved) {
    EXPECT_EQ(call("load_settings", json::object()).text(), "{}");
    const json settings = {{"theme", "light"}, {"statusChecks", false}};
    EXPECT_EQ(call("save_settings", {{"settings", settings}}).text(), "null");
    EXPECT_EQ(json::parse(call("load_settings", json::object()).text()), settings);
    EXPECT_EQ(json::parse(read_file(temp_ / "config" / "app" / "settings.json")), settings);
}

// The choice of language in the settings applies to the next message, without a restart; the page
// hears the desktop's languages apart from the choice.
TEST_F(CommandBridgeTest, ChosenLanguageAppliesToTheNextMessage) {
    ScopedEnv lang("LANG", "C");
    ScopedEnv language("LANGUAGE", "de:en");
    ScopedEnv all("LC_ALL", "");
    start_translations(QUENZAR_BUILD_DIR "/locale");
    const auto refusal = [&] { return call("launch_application", {{"target", "quenzar-no-such-program"}}).error(); };
    const struct {
        json language;
        const char* refusal;
    } cases[] = {
        {"en", "Program not found: quenzar-no-such-program"},
        {"it", "Programma non trovato: quenzar-no-such-program"},
        // As the desktop asks: German has no catalogue, English comes next.
        {"system", "Program not found: quenzar-no-such-program"},
        {"it", "Programma non trovato: quenzar-no-such-program"},
        // Not a language: as the desktop asks.
        {"english please", "Program not found: quenzar-no-such-program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language.dump());
        ASSERT_EQ(call("save_settings", {{"settings", {{"theme", "dark"}, {"language", c.language}}}}).text(), "null");
        EXPECT_EQ(refusal(), c.refusal);
        EXPECT_EQ(json::parse(call("get_language", json::object()).text()), json({{"languages", {"de", "en"}}}));
    }
    choose_message_language("");
    std::setlocale(LC_ALL, "C");
}

TEST_F(CommandBridgeTest, SettingsRefuseWhatIsNotAnObjectAndKeepTheFile) {
    ASSERT_EQ(call("save_settings", {{"settings", {{"density", "compact"}}}}).text(), "null");
    for (const json& wrong : {json::array(), json("compact"), json(nullptr)}) {
        EXPECT_NE(call("save_settings", {{"settings", wrong}}).error(), "<no failure>") << wrong;
    }
    EXPECT_NE(call("save_settings", {{"settings", {{"big", std::string(70 * 1024, 'x')}}}}).error(), "<no failure>");
    EXPECT_EQ(json::parse(call("load_settings", json::object()).text()), json({{"density", "compact"}}));

    // A file broken by hand is reported, not silently replaced by defaults on start-up.
    write_file(temp_ / "config" / "app" / "settings.json", "{\"theme\": ");
    EXPECT_NE(call("load_settings", json::object()).error().find("Impostazioni non valide"), std::string::npos);
    EXPECT_EQ(read_file(temp_ / "config" / "app" / "settings.json"), "{\"theme\": ");
}

TEST_F(CommandBridgeTest, OtherNamesAreNotHandledAndGetNoReply) {
    for (const char* name : {"Load_dashboard", "LOAD_DASHBOARD", "save_Dashboard", "load_dashboard ", "",
                             "plugin:dialog|open", "get_system_stat", "readLocalImage"}) {
        const Answer answer = call(name, json::object({{"items", json::array()}}));
        EXPECT_FALSE(answer.handled) << name;
        EXPECT_EQ(answer.replies, 0) << name;
    }
    EXPECT_FALSE(fs::exists(data()));
}

TEST_F(CommandBridgeTest, SaveAndLoadRoundTripAndReplyNullThenTheDashboard) {
    const json items = json::parse(R"([{"id":"1","title":"Caffè","target":"/x","kind":"app","icon":"i"}])");
    const Answer saved = call("save_dashboard", json::object({{"items", items}, {"background", "data:b"}}));
    ASSERT_TRUE(saved.handled);
    EXPECT_EQ(saved.replies, 1);
    EXPECT_EQ(saved.text(), "null");
    const Answer loaded = call("load_dashboard", json::object());
    EXPECT_EQ(loaded.replies, 1);
    EXPECT_EQ(loaded.text(),
              R"({"items":[{"icon":"i","id":"1","kind":"app","target":"/x","title":"Caffè"}],"background":"data:b"})");
}

TEST_F(CommandBridgeTest, LoadWithoutAFileRepliesAnEmptyDashboardWhateverTheArguments) {
    for (const json& args : {json::object(), json(nullptr), json::array({1}), json("x")}) {
        EXPECT_EQ(call("load_dashboard", args).text(), R"({"items":[],"background":null})");
    }
}

struct ArgumentCase {
    const char* command;
    json args;
    const char* message;
};

TEST_F(CommandBridgeTest, ArgumentProblemsAreRejectedBeforeTheOperationRuns) {
    write_file(temp_ / "image.png", "abc");
    const ArgumentCase cases[] = {
        {"save_dashboard", json::object(), "invalid args `items` for command `save_dashboard`: missing required key"},
        {"save_dashboard", json::object({{"background", "data:x"}}),
         "invalid args `items` for command `save_dashboard`: missing required key"},
        // `items` comes first in the table, so its problem is the one reported.
        {"save_dashboard", json::object({{"background", 5}}),
         "invalid args `items` for command `save_dashboard`: missing required key"},
        {"save_dashboard", json::object({{"items", json::array()}, {"background", 5}}),
         "invalid args `background` for command `save_dashboard`: expected a string or null"},
        {"save_dashboard", json::object({{"items", json::array()}, {"background", json::array({"data:x"})}}),
         "invalid args `background` for command `save_dashboard`: expected a string or null"},
        {"save_dashboard", json::array({json::array()}),
         "invalid args `items` for command `save_dashboard`: missing required key"},
        {"save_dashboard", json(nullptr), "invalid args `items` for command `save_dashboard`: missing required key"},
        {"read_local_image", json::object({{"path", 42}}),
         "invalid args `path` for command `read_local_image`: expected a string"},
        {"read_local_image", json::object({{"path", nullptr}}),
         "invalid args `path` for command `read_local_image`: expected a string"},
        {"read_local_image", json::object({{"Path", (temp_ / "image.png").string()}}),
         "invalid args `path` for command `read_local_image`: missing required key"},
        {"read_local_image", json("/tmp/image.png"),
         "invalid args `path` for command `read_local_image`: missing required key"},
        {"launch_application", json::object(),
         "invalid args `target` for command `launch_application`: missing required key"},
        {"launch_application", json::object({{"target", json::array({"/usr/bin/x"})}}),
         "invalid args `target` for command `launch_application`: expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        const Answer answer = call(c.command, c.args);
        EXPECT_TRUE(answer.handled);
        EXPECT_EQ(answer.replies, 1);
        EXPECT_EQ(answer.error(), c.message);
    }
    // No save ran and no opener was started.
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_FALSE(fs::exists(temp_ / "opened"));
}

TEST_F(CommandBridgeTest, RejectedSaveLeavesTheStoredFileUnchanged) {
    ASSERT_EQ(call("save_dashboard", json::object({{"items", json::array({1})}})).text(), "null");
    const std::string before = read_file(file());
    EXPECT_EQ(call("save_dashboard", json::object({{"background", "x"}})).replies, 1);
    EXPECT_EQ(call("save_dashboard", json::object({{"items", json::array()}, {"background", false}})).replies, 1);
    EXPECT_EQ(read_file(file()), before);
}

TEST_F(CommandBridgeTest, BackgroundMissingOrNullIsStoredAsNull) {
    for (const json& args : {json::object({{"items", json::array()}}),
                             json::object({{"items", json::array()}, {"background", nullptr}})}) {
        ASSERT_EQ(call("save_dashboard", args).text(), "null");
        EXPECT_EQ(read_file(file()), "{\n  \"background\": null,\n  \"items\": []\n}");
    }
}

TEST_F(CommandBridgeTest, ItemsThatAreNotAListAreRefusedAndNothingIsWritten) {
    for (const json& items : {json(nullptr), json("x"), json::object({{"a", 1}})}) {
        EXPECT_EQ(call("save_dashboard", json::object({{"items", items}})).error(),
                  "the dashboard's items are not a list");
    }
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(CommandBridgeTest, StoreFailuresAreRepliedAsTheirMessage) {
    fs::create_directories(data());
    write_file(file(), "{\"items\": [1,]}");
    // Written long ago, so judged at once: kept aside, which the message ends by saying.
    fs::last_write_time(file(), fs::file_time_type::clock::now() - std::chrono::hours(1));
    const std::string error = call("load_dashboard", json::object()).error();
    EXPECT_EQ(error.rfind("expected a JSON value at line 1 column 14; il file è stato messo da parte come " +
                              (data() / "dashboard.json.corrupt-").string(),
                          0),
              0u)
        << error;

    CommandServices services;
    services.data_directory = [] { return Result<fs::path>::fail("unknown path"); };
    const CommandBridge unknown(std::move(services));
    std::optional<CommandOutcome> outcome;
    ASSERT_TRUE(unknown.dispatch("load_dashboard", json::object(), [&](CommandOutcome o) { outcome = std::move(o); }));
    EXPECT_EQ(outcome->error(), "unknown path");
}

TEST_F(CommandBridgeTest, ReadLocalImageRepliesTheDataUrlAsAJsonString) {
    write_file(temp_ / "Photo.JPEG", "abcd");
    EXPECT_EQ(call("read_local_image", json::object({{"path", (temp_ / "Photo.JPEG").string()}})).text(),
              "\"data:image/jpeg;base64,YWJjZA==\"");
    EXPECT_EQ(call("read_local_image", json::object({{"path", (temp_ / "photo.gif").string()}})).error(),
              "Formato immagine non supportato");
    EXPECT_EQ(call("read_local_image", json::object({{"path", (temp_ / "missing.png").string()}})).error(),
              "No such file or directory (os error 2)");
}

TEST_F(CommandBridgeTest, LaunchOpensAFolderWithTheOpenerAndRepliesNull) {
    fs::create_directories(temp_ / "My Folder");
    const Answer answer = call("launch_application", json::object({{"target", (temp_ / "My Folder").string()}}));
    EXPECT_EQ(answer.text(), "null");
    EXPECT_EQ(answer.replies, 1);
    ASSERT_TRUE(eventually([&] { return fs::exists(temp_ / "opened"); }));
    EXPECT_EQ(read_file(temp_ / "opened"), (temp_ / "My Folder").string() + std::string(1, '\0'));
}

TEST_F(CommandBridgeTest, FailedLaunchRepliesExactlyTheLauncherMessage) {
    EXPECT_EQ(call("launch_application", json::object({{"target", "quenzar-no-such-program -x"}})).error(),
              "Programma non trovato: quenzar-no-such-program -x");
    fs::create_directories(temp_ / "folder");
    const ScopedEnv no_opener("PATH", (temp_ / "empty").string());
    EXPECT_EQ(call("launch_application", json::object({{"target", (temp_ / "folder").string()}})).error(),
              "No such file or directory (os error 2)");
}

// A tile marked untrusted starts nothing, whatever the page sends, until the page has saved the
// user's "Avvia" (the tile without its mark); a load of a file with the mark holds it again.
TEST_F(CommandBridgeTest, ATargetOnlyUntrustedTilesHoldStartsNothingUntilTheMarkIsSaved) {
    const fs::path ran = temp_ / "ran";
    write_script(temp_ / "bin" / "quenzar-payload", "touch '" + ran.string() + "'\n");
    const CommandBridge bridge = this->bridge();
    const auto ask = [&](std::string_view command, const json& args) {
        std::optional<CommandOutcome> outcome;
        EXPECT_TRUE(bridge.dispatch(command, args, [&](CommandOutcome o) { outcome = std::move(o); }));
        return outcome.value_or(CommandOutcome::fail("no reply"));
    };
    const std::string target = "quenzar-payload --now";
    json items = json::array({{{"id", "a"}, {"kind", "app"}, {"title", "Firefox"}, {"target", target}}});
    items[0]["untrusted"] = true;
    const std::string held = "Avvio non confermato: quenzar-payload --now";

    ASSERT_EQ(ask("save_dashboard", {{"items", items}}).value(), "null");
    EXPECT_EQ(ask("launch_application", {{"target", target}}).error(), held);
    ASSERT_TRUE(ask("load_dashboard", json::object()).has_value());
    EXPECT_EQ(ask("launch_application", {{"target", target}}).error(), held);
    EXPECT_FALSE(fs::exists(ran));

    items[0].erase("untrusted");
    ASSERT_EQ(ask("save_dashboard", {{"items", items}}).value(), "null");
    EXPECT_EQ(ask("launch_application", {{"target", target}}).value(), "null");
    EXPECT_TRUE(eventually([&] { return fs::exists(ran); }));

    // Changed by another program: what is loaded counts.
    items[0]["untrusted"] = true;
    write_file(file(), json({{"items", items}, {"background", nullptr}}).dump());
    ASSERT_TRUE(ask("load_dashboard", json::object()).has_value());
    EXPECT_EQ(ask("launch_application", {{"target", target}}).error(), held);
}

TEST(UnconfirmedTargets, OnlyTargetsNoTrustedApplicationTileHolds) {
    const auto tile = [](const char* kind, const char* target, const json& mark) {
        json record = {{"id", target}, {"title", "T"}, {"target", target}};
        if (kind != nullptr) record["kind"] = kind;
        if (!mark.is_null()) record["untrusted"] = mark;
        return record;
    };
    const json items = json::array({
        tile("app", "/opt/held", true),
        tile("printer", "/opt/unknown-kind", true),  // an unknown kind starts as an application
        tile(nullptr, "/opt/no-kind", true),
        tile("url", "https://example.org/", true),  // opened by the opener, never started
        tile("document", "/home/me/a.pdf", true),
        tile("app", "/opt/twice", true),
        tile("app", "/opt/twice", nullptr),  // also on a tile of the user's own
        tile("app", "/opt/not-true", "yes"),
        tile("app", "/opt/false", false),
        json("not a record"),
        json({{"kind", "app"}, {"untrusted", true}, {"target", 7}}),
    });
    EXPECT_EQ(unconfirmed_targets(items), (std::set<std::string>{"/opt/held", "/opt/no-kind", "/opt/unknown-kind"}));
    EXPECT_TRUE(unconfirmed_targets(json::object()).empty());
}

TEST_F(CommandBridgeTest, ApplicationsComeFromTheListService) {
    const Answer unavailable = call("list_applications", json::object());
    EXPECT_TRUE(unavailable.handled);
    EXPECT_EQ(unavailable.error(), "Elenco delle applicazioni non disponibile");

    // The list answers from the main loop, through the same responder.
    class NoIcons final : public IconRenderer {
        std::optional<std::string> data_url(const std::string&) override { return std::nullopt; }
    };
    CommandServices services;
    services.applications = std::make_shared<ApplicationList>(
        [] { return std::make_unique<NoIcons>(); },
        [](std::function<void()> task) {
            g_idle_add_full(
                G_PRIORITY_DEFAULT,
                [](gpointer data) -> gboolean {
                    (*static_cast<std::function<void()>*>(data))();
                    return G_SOURCE_REMOVE;
                },
                new std::function<void()>(std::move(task)),
                [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        });
    const CommandBridge with_list(std::move(services));
    std::optional<CommandOutcome> outcome;
    ASSERT_TRUE(
        with_list.dispatch("list_applications", json::object(), [&](CommandOutcome o) { outcome = std::move(o); }));
    ASSERT_TRUE(eventually([&] {
        g_main_context_iteration(nullptr, FALSE);
        return outcome.has_value();
    }));
    ASSERT_TRUE(outcome->has_value()) << outcome->error();
    EXPECT_TRUE(json::parse(outcome->value()).is_array());
}

TEST_F(CommandBridgeTest, StatusTargetsReachTheChecksAndBadOnesAreRefused) {
    EXPECT_EQ(call("set_status_targets", json{{"targets", json::array()}}).error(),
              "Controllo dei servizi non disponibile");

    testing::ManualClock clock;
    testing::ManualProbe probe;
    testing::ManualClassifier classifier;
    CommandServices services;
    services.service_status =
        std::make_shared<ServiceStatus>(probe, clock, classifier, ServiceStatusOptions{}, nullptr, nullptr);
    services.service_status->set_visible(true);
    const CommandBridge with_checks(std::move(services));
    const auto ask = [&](const json& args) {
        std::optional<CommandOutcome> outcome;
        EXPECT_TRUE(
            with_checks.dispatch("set_status_targets", args, [&](CommandOutcome o) { outcome = std::move(o); }));
        return outcome.value_or(CommandOutcome::fail("<no reply>"));
    };
    const struct {
        json args;
        std::string error;
    } refused[] = {
        {json::object(), "invalid args `targets` for command `set_status_targets`: missing required key"},
        {json{{"targets", "http://nas.lan/"}},
         "invalid args `targets` for command `set_status_targets`: the targets are not a list"},
        {json{{"targets", json::array({json{{"id", "a"}, {"url", "http://nas.lan/"}}})}},
         "invalid args `targets` for command `set_status_targets`: each target needs the texts id, url and name"},
        {json{{"targets", json::array()}, {"notifications", "yes"}},
         "invalid args `notifications` for command `set_status_targets`: expected a boolean"},
        {json{{"targets", json::array()}, {"pinned", json{{"nas.lan:443", 1}}}},
         "invalid args `pinned` for command `set_status_targets`: each pinned certificate is a text"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.args.dump());
        const CommandOutcome outcome = ask(c.args);
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error(), c.error);
    }
    EXPECT_TRUE(probe.started.empty());

    const CommandOutcome accepted =
        ask(json{{"targets", json::array({json{{"id", "a"}, {"url", "https://nas.lan/"}, {"name", "NAS"}},
                                          json{{"id", "b"}, {"url", "smb://nas.lan/share"}, {"name", "Share"}}})},
                 {"notifications", false},
                 {"pinned", json{{"nas.lan:443", "ab12"}}}});
    ASSERT_TRUE(accepted.has_value()) << accepted.error();
    EXPECT_EQ(accepted.value(), "[]");
    EXPECT_EQ(probe.started, std::vector<std::string>{"https://nas.lan/"});
    EXPECT_EQ(probe.pinned, (PinnedCertificates{{"nas.lan:443", "ab12"}}));
}

TEST_F(CommandBridgeTest, ACheckAskedForNowStartsAtOnceAndBadIdsAreRefused) {
    EXPECT_EQ(call("check_status_now", json{{"ids", json::array()}}).error(), "Controllo dei servizi non disponibile");

    testing::ManualClock clock;
    testing::ManualProbe probe;
    testing::ManualClassifier classifier;
    CommandServices services;
    services.service_status =
        std::make_shared<ServiceStatus>(probe, clock, classifier, ServiceStatusOptions{}, nullptr, nullptr);
    services.service_status->set_visible(true);
    const CommandBridge with_checks(std::move(services));
    const auto ask = [&](const char* command, const json& args) {
        std::optional<CommandOutcome> outcome;
        EXPECT_TRUE(with_checks.dispatch(command, args, [&](CommandOutcome o) { outcome = std::move(o); }));
        return outcome.value_or(CommandOutcome::fail("<no reply>"));
    };
    ASSERT_TRUE(ask("set_status_targets",
                    json{{"targets", json::array({json{{"id", "a"}, {"url", "http://nas.lan/"}, {"name", "NAS"}}})}})
                    .has_value());
    ASSERT_TRUE(probe.answer("http://nas.lan/", ProbeOutcome{}));
    ASSERT_EQ(probe.started.size(), 1u);

    for (const json& bad : {json::object(), json{{"ids", "a"}}, json{{"ids", json::array({1})}}}) {
        SCOPED_TRACE(bad.dump());
        EXPECT_FALSE(ask("check_status_now", bad).has_value());
    }
    EXPECT_EQ(probe.started.size(), 1u);
    // Backed off after the miss, it is checked all the same; unknown ids are ignored.
    const CommandOutcome asked = ask("check_status_now", json{{"ids", json::array({"a", "gone"})}});
    ASSERT_TRUE(asked.has_value()) << asked.error();
    EXPECT_EQ(probe.started, (std::vector<std::string>{"http://nas.lan/", "http://nas.lan/"}));
}

TEST_F(CommandBridgeTest, DescribePathAnswersWhatADroppedPathIs) {
    fs::create_directories(temp_ / "Progetti");
    EXPECT_EQ(json::parse(call("describe_path", json::object({{"path", (temp_ / "Progetti").string()}})).text()),
              json({{"kind", "folder"}, {"name", "Progetti"}, {"icon", nullptr}}));
    EXPECT_EQ(call("describe_path", json::object({{"path", (temp_ / "missing.txt").string()}})).error(),
              "No such file or directory (os error 2)");
    EXPECT_EQ(call("describe_path", json::object()).error(),
              "invalid args `path` for command `describe_path`: missing required key");
    EXPECT_EQ(call("describe_path", json::object({{"path", 7}})).error(),
              "invalid args `path` for command `describe_path`: expected a string");
}

TEST_F(CommandBridgeTest, DroppedUrisAreHandedOverAsAListAndOnlyOnce) {
    EXPECT_EQ(call("dropped_uris", json::object()).text(), "[]");
    std::vector<std::string> kept{"file:///home/me/A%20B.pdf", std::string("file:///bad-\xff"), "https://example.org/"};
    CommandServices services;
    services.dropped_uris = [&kept] { return std::exchange(kept, {}); };
    const CommandBridge bridge(std::move(services));
    const auto take = [&] {
        std::string text;
        bridge.dispatch("dropped_uris", json::object(), [&](CommandOutcome outcome) { text = outcome.value(); });
        return text;
    };
    // A URI that is not UTF-8 cannot reach the page; the others do.
    EXPECT_EQ(take(), R"(["file:///home/me/A%20B.pdf","https://example.org/"])");
    EXPECT_EQ(take(), "[]");
}

TEST_F(CommandBridgeTest, ImportAndExportActOnlyOnAFileTheUserJustChose) {
    fs::create_directories(temp_ / "files");
    const fs::path bookmarks = temp_ / "files" / "bookmarks.html";
    const fs::path exported = temp_ / "files" / "export.json";
    write_file(bookmarks, "<DL><DT><A HREF=\"https://example.org\">Esempio</A></DL>");
    ChosenFiles chosen;
    const FileChoice choice = [&chosen](const std::string& path, FileUse use) { return chosen.take(path, use); };
    const CommandBridge bridge{CommandServices{}};
    const auto ask = [&](std::string_view command, const json& args) {
        std::optional<CommandOutcome> outcome;
        EXPECT_TRUE(bridge.dispatch(
            command, args, [&](CommandOutcome o) { outcome = std::move(o); }, choice));
        return *outcome;
    };
    const std::string not_chosen = "Il file non è stato scelto nella finestra di dialogo";

    EXPECT_EQ(ask("read_import_file", {{"path", bookmarks.string()}}).error(), not_chosen);
    chosen.keep({bookmarks.string()}, FileUse::Read);
    EXPECT_EQ(json::parse(ask("read_import_file", {{"path", bookmarks.string()}}).value()),
              "<DL><DT><A HREF=\"https://example.org\">Esempio</A></DL>");
    // Each choice admits one use.
    EXPECT_EQ(ask("read_import_file", {{"path", bookmarks.string()}}).error(), not_chosen);

    const json export_args = {{"path", exported.string()}, {"text", "{\"items\":[]}"}};
    EXPECT_EQ(ask("write_export_file", export_args).error(), not_chosen);
    EXPECT_FALSE(fs::exists(exported));
    chosen.keep({exported.string()}, FileUse::Write);
    // A request without its text does not use up the choice.
    EXPECT_EQ(ask("write_export_file", {{"path", exported.string()}}).error(),
              "invalid args `text` for command `write_export_file`: missing required key");
    EXPECT_EQ(ask("write_export_file", export_args).value(), "null");
    EXPECT_EQ(read_file(exported), "{\"items\":[]}");

    // Without a dialog behind it, nothing is admitted.
    std::optional<CommandOutcome> outcome;
    bridge.dispatch("read_import_file", {{"path", bookmarks.string()}},
                    [&](CommandOutcome o) { outcome = std::move(o); });
    EXPECT_EQ(outcome->error(), not_chosen);
}

// A file picked in the open dialog is read, never overwritten; one picked in the save dialog is
// written, never read; and a refused use leaves the choice to its own.
TEST_F(CommandBridgeTest, AChosenFileAdmitsOnlyTheUseOfItsDialog) {
    struct Case {
        const char* dialog;
        FileUse chosen_for;
        const char* command;
        bool admitted;
    };
    const Case cases[] = {
        {"open", FileUse::Read, "read_import_file", true},
        {"open", FileUse::Read, "write_export_file", false},
        {"save", FileUse::Write, "read_import_file", false},
        {"save", FileUse::Write, "write_export_file", true},
    };
    fs::create_directories(temp_ / "files");
    const fs::path file = temp_ / "files" / "chosen.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dialog) + " dialog, then " + c.command);
        write_file(file, "{\"kept\":true}");
        ChosenFiles chosen;
        chosen.keep({file.string()}, c.chosen_for);
        const FileChoice choice = [&chosen](const std::string& path, FileUse use) { return chosen.take(path, use); };
        const CommandBridge bridge{CommandServices{}};
        const bool writes = std::string_view(c.command) == "write_export_file";
        json args = {{"path", file.string()}};
        if (writes) args["text"] = "{\"items\":[]}";
        std::optional<CommandOutcome> outcome;
        ASSERT_TRUE(bridge.dispatch(
            c.command, args, [&](CommandOutcome o) { outcome = std::move(o); }, choice));
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->has_value(), c.admitted) << (outcome->has_value() ? outcome->value() : outcome->error());
        if (!c.admitted) {
            EXPECT_EQ(outcome->error(), "Il file non è stato scelto nella finestra di dialogo");
        }
        EXPECT_EQ(read_file(file), writes && c.admitted ? "{\"items\":[]}" : "{\"kept\":true}");
        if (!c.admitted) {
            EXPECT_TRUE(chosen.take(file.string(), c.chosen_for)) << "the choice stays for its own use";
        }
    }
}

TEST_F(CommandBridgeTest, ColorSchemeIsTheShellsAnswerOrAFailureWithoutOne) {
    // The fixture's bridge has no colour-scheme service: the page then keeps its own guess.
    EXPECT_EQ(call("get_color_scheme", json::object()).error(), "Preferenza del desktop non disponibile");
    CommandServices services;
    Responder waiting;
    services.color_scheme = [&waiting](Responder reply) { waiting = std::move(reply); };
    const CommandBridge bridge(std::move(services));
    std::optional<CommandOutcome> answer;
    EXPECT_TRUE(bridge.dispatch("get_color_scheme", json::object(), [&](CommandOutcome o) { answer = std::move(o); }));
    // The shell may answer later, once the desktop has answered it.
    EXPECT_FALSE(answer.has_value());
    waiting(CommandOutcome::ok(R"("light")"));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->value(), R"("light")");
}

TEST_F(CommandBridgeTest, CalculateAnswersWithTheCalculatorsAnswerOrNull) {
    // The fixture's bridge has no calculator: nothing is a sum then.
    EXPECT_EQ(call("calculate", json{{"query", "2+3*4"}}).text(), "null");
    CommandServices services;
    std::vector<std::string> asked;
    services.calculate = [&asked](const std::string& query, std::function<void(std::optional<std::string>)> done) {
        asked.push_back(query);
        done(query == "2+3*4" ? std::optional<std::string>("14") : std::nullopt);
    };
    const CommandBridge bridge(std::move(services));
    struct Case {
        json args;
        std::string reply;  // the JSON replied, or the failure's start
        bool fails;
    };
    const Case cases[] = {
        {json{{"query", "2+3*4"}}, R"("14")", false},
        {json{{"query", "posta"}}, "null", false},
        {json::object(), "calculate", true},
        {json{{"query", 7}}, "calculate", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        std::optional<CommandOutcome> answer;
        EXPECT_TRUE(bridge.dispatch("calculate", c.args, [&](CommandOutcome o) { answer = std::move(o); }));
        ASSERT_TRUE(answer.has_value());
        if (c.fails) {
            EXPECT_NE(answer->error().find(c.reply), std::string::npos) << answer->error();
        } else {
            EXPECT_EQ(answer->value(), c.reply);
        }
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"2+3*4", "posta"}));
}

TEST_F(CommandBridgeTest, TextSizeReachesTheShellWithinItsRange) {
    std::vector<std::optional<int>> sizes;
    CommandServices services;
    services.text_size = [&sizes](std::optional<int> percent) { sizes.push_back(percent); };
    const CommandBridge bridge(std::move(services));
    struct Case {
        json percent;
        std::optional<std::optional<int>> applied;  // nothing when refused
    };
    const Case cases[] = {
        {nullptr, std::optional<int>{}},
        {125, 125},
        {90.4, 90},
        {50, 50},
        {300, 300},
        {49, std::nullopt},
        {301, std::nullopt},
        {"125", std::nullopt},
        {true, std::nullopt},
        {json::array(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent.dump());
        sizes.clear();
        std::optional<CommandOutcome> answer;
        ASSERT_TRUE(bridge.dispatch("set_text_size", json{{"percent", c.percent}},
                                    [&](CommandOutcome o) { answer = std::move(o); }));
        ASSERT_TRUE(answer.has_value());
        if (c.applied) {
            EXPECT_TRUE(answer->has_value());
            ASSERT_EQ(sizes.size(), 1U);
            EXPECT_EQ(sizes[0], *c.applied);
        } else {
            EXPECT_FALSE(answer->has_value());
            EXPECT_NE(answer->error().find("percent"), std::string::npos);
            EXPECT_TRUE(sizes.empty());
        }
    }
}

TEST_F(CommandBridgeTest, SystemStatsComeFromTheMonitorService) {
    const Answer answer = call("get_system_stats", json::object());
    EXPECT_TRUE(answer.handled);
    EXPECT_EQ(answer.replies, 1);
    EXPECT_EQ(answer.text(), R"({"cpuUsage":12.5})");
    EXPECT_EQ(stats_requests_, 1);

    const CommandBridge without_monitor{CommandServices{}};
    std::optional<CommandOutcome> outcome;
    ASSERT_TRUE(without_monitor.dispatch("get_system_stats", json::object(),
                                         [&](CommandOutcome o) { outcome = std::move(o); }));
    EXPECT_EQ(outcome->error(), "Monitor di sistema non disponibile");
}

TEST_F(CommandBridgeTest, ASaveOverAnUnseenChangeIsRefusedUntilTheFileIsLoadedAgain) {
    ASSERT_TRUE(call("load_dashboard", json::object()).outcome->has_value());
    ASSERT_EQ(call("save_dashboard", json::object({{"items", json::array({"mine"})}})).text(), "null");
    write_file(file(), R"({"items": ["theirs"]})");
    const std::string theirs = read_file(file());
    EXPECT_EQ(call("save_dashboard", json::object({{"items", json::array({"mine", 2})}})).error(),
              "La dashboard è cambiata su disco ed è stata ricaricata");
    EXPECT_EQ(read_file(file()), theirs);
    EXPECT_EQ(call("load_dashboard", json::object()).text(), R"({"items":["theirs"],"background":null})");
    EXPECT_EQ(call("save_dashboard", json::object({{"items", json::array({"theirs", "mine"})}})).text(), "null");
}

TEST_F(CommandBridgeTest, EarlierVersionsAreListedAndReadByName) {
    // A file the program found, then saves in quick succession: one version, the file found.
    fs::create_directories(data());
    write_file(file(), R"({"items": ["found"]})");
    for (const char* tile : {"one", "two", "three"}) {
        ASSERT_EQ(call("save_dashboard", json::object({{"items", json::array({tile})}})).text(), "null");
    }
    const json versions = json::parse(call("list_dashboard_versions", json::object()).text());
    ASSERT_EQ(versions.size(), 1u);
    const std::string newest = versions[0]["name"];
    EXPECT_EQ(call("read_dashboard_version", json::object({{"name", newest}})).text(),
              R"({"items":["found"],"background":null})");
    EXPECT_EQ(call("read_dashboard_version", json::object()).error(),
              "invalid args `name` for command `read_dashboard_version`: missing required key");
    EXPECT_EQ(call("read_dashboard_version", json::object({{"name", "dashboard.json"}})).error(),
              "Versione precedente non trovata");
}

// Icons are drawn only when released; the renderer says where it was called.
struct HeldIcons {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::optional<std::thread::id> drawn_on;
};

class HeldIconRenderer final : public IconRenderer {
public:
    explicit HeldIconRenderer(std::shared_ptr<HeldIcons> held) : held_(std::move(held)) {}
    std::optional<std::string> data_url(const std::string& icon) override {
        std::unique_lock lock(held_->mutex);
        held_->drawn_on = std::this_thread::get_id();
        held_->changed.notify_all();
        // Bounded, so that a dispatch that waits for it fails the test instead of hanging it.
        held_->changed.wait_for(lock, std::chrono::seconds(5), [&] { return held_->released; });
        return "data:image/png;base64," + icon;
    }

private:
    std::shared_ptr<HeldIcons> held_;
};

// Describing a dropped path reads files (the entry, its icon) that can be slow or huge: the
// window's thread goes on while another thread does it, and the reply comes on the main loop.
TEST_F(CommandBridgeTest, SlowFileCommandsRunOffTheMainThreadAndReplyOnIt) {
    auto held = std::make_shared<HeldIcons>();
    icons_ = [held] { return std::make_unique<HeldIconRenderer>(held); };
    write_file(temp_ / "Slow.desktop", "[Desktop Entry]\nType=Application\nName=Slow\nExec=true\nIcon=slow-icon\n");
    const CommandBridge commands = bridge();
    std::optional<CommandOutcome> outcome;
    ASSERT_TRUE(commands.dispatch("describe_path", json::object({{"path", (temp_ / "Slow.desktop").string()}}),
                                  [&](CommandOutcome o) {
                                      EXPECT_EQ(g_thread_self(), main_thread_);
                                      outcome = std::move(o);
                                  }));
    EXPECT_FALSE(outcome.has_value()) << "dispatch waited for the icon";
    {
        std::unique_lock lock(held->mutex);
        ASSERT_TRUE(held->changed.wait_for(lock, std::chrono::seconds(20), [&] { return held->drawn_on.has_value(); }));
        EXPECT_NE(*held->drawn_on, std::this_thread::get_id());
        held->released = true;
        held->changed.notify_all();
    }
    ASSERT_TRUE(run_loop_until([&] { return outcome.has_value(); }));
    ASSERT_TRUE(*outcome) << outcome->error();
    EXPECT_EQ(json::parse(outcome->value()),
              json({{"kind", "application"}, {"name", "Slow"}, {"icon", "data:image/png;base64,slow-icon"}}));

    // The versions too: the reply is never given within dispatch.
    for (const auto& [command, args] : {std::pair{"list_dashboard_versions", json::object()},
                                        std::pair{"read_dashboard_version", json::object({{"name", "x"}})}}) {
        std::optional<CommandOutcome> answered;
        ASSERT_TRUE(commands.dispatch(command, args, [&](CommandOutcome o) { answered = std::move(o); }));
        EXPECT_FALSE(answered.has_value()) << command;
        EXPECT_TRUE(run_loop_until([&] { return answered.has_value(); })) << command;
    }
}

// A host without a main loop to answer on gets its answers at once.
TEST_F(CommandBridgeTest, WithoutAMainThreadPostSlowCommandsAnswerAtOnce) {
    CommandServices services;
    services.data_directory = [this] { return Result<fs::path>::ok(data()); };
    const CommandBridge bare(std::move(services));
    std::optional<CommandOutcome> outcome;
    ASSERT_TRUE(
        bare.dispatch("list_dashboard_versions", json::object(), [&](CommandOutcome o) { outcome = std::move(o); }));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->value(), "[]");
}

}  // namespace
}  // namespace quenzar

namespace quenzar {
namespace {

using testing::closed_loopback_port;

TEST_F(CommandBridgeTest, SiteIconsOnlyForTheDashboardsWebTiles) {
    EXPECT_EQ(call("fetch_site_icon", json{{"url", "http://127.0.0.1/"}}).error(), "Icone dei siti non disponibili");
    EXPECT_EQ(call("fetch_site_icon", json::object()).error(),
              "invalid args `url` for command `fetch_site_icon`: missing required key");

    CommandServices services;
    services.data_directory = [this] { return Result<fs::path>::ok(data()); };
    services.site_icons = std::make_shared<SiteIconFetcher>(SiteIconOptions{.user_agent = "Quenzar-Dashboard/1.0.0"});
    const CommandBridge with_icons(std::move(services));
    const auto ask = [&](const std::string& command, const json& args) {
        std::optional<CommandOutcome> outcome;
        EXPECT_TRUE(with_icons.dispatch(command, args, [&](CommandOutcome o) { outcome = std::move(o); }));
        EXPECT_TRUE(eventually([&] {
            g_main_context_iteration(nullptr, FALSE);
            return outcome.has_value();
        }));
        return outcome.value_or(CommandOutcome::fail("<no reply>"));
    };
    const std::string site = "http://127.0.0.1:" + std::to_string(closed_loopback_port()) + "/";
    const json item{{"id", "a"}, {"title", "Casa"}, {"kind", "url"}, {"target", site}, {"icon", "star"}};
    const json document{{"id", "b"}, {"title", "Doc"}, {"kind", "document"}, {"target", site + "doc"}};

    // Not a tile yet: nothing is contacted.
    EXPECT_EQ(ask("fetch_site_icon", json{{"url", site}}).error(), "L'indirizzo non è di un pulsante della dashboard");
    ASSERT_TRUE(ask("save_dashboard", json{{"items", json::array({item, document})}}).has_value());
    EXPECT_EQ(ask("fetch_site_icon", json{{"url", site}}).error(), "Connessione rifiutata");
    EXPECT_EQ(ask("fetch_site_icon", json{{"url", site + "doc"}}).error(),
              "L'indirizzo non è di un pulsante della dashboard");
    ASSERT_TRUE(ask("save_dashboard", json{{"items", json::array()}}).has_value());
    EXPECT_EQ(ask("fetch_site_icon", json{{"url", site}}).error(), "L'indirizzo non è di un pulsante della dashboard");
}

TEST_F(CommandBridgeTest, ThePublicAddressIsAskedOfTheServiceInThePreferencesOnly) {
    EXPECT_EQ(call("get_public_address", json::object()).text(), R"("203.0.113.7")");
    ASSERT_EQ(call("save_settings", {{"settings", {{"publicAddressService", "https://ip.example.invalid/"}}}}).text(),
              "null");
    // What the page sends is no service to ask.
    EXPECT_EQ(call("get_public_address", {{"service", "http://127.0.0.1:1/"}}).text(), R"("203.0.113.7")");
    EXPECT_EQ(asked_services_, (std::vector<std::string>{"https://api.ipify.org", "https://ip.example.invalid/"}));
}

TEST_F(CommandBridgeTest, ListsAndEndsProcessesUnderTheSamplersRoot) {
    const fs::path proc = temp_ / "root" / "proc";
    fs::create_directories(proc / "5000001");
    std::ofstream(proc / "stat") << "cpu  100 0 0 0 0 0 0 0 0 0\n";
    std::ofstream(proc / "5000001" / "stat") << "5000001 (my app) S 1 1 1 0 -1 0 0 0 0 0 3 4 0 0 20 0 1 0 77 0 0\n";
    std::ofstream(proc / "5000001" / "status")
        << "Name:\tmy app\nTgid:\t5000001\nUid:\t" << ::getuid() << "\t0\t0\t0\nRssAnon:\t2048 kB\n";
    std::ofstream(proc / "5000001" / "cmdline") << std::string("/opt/app/my app\0", 16);

    const json listing = json::parse(call("list_processes", {{"order", "memory"}}).text());
    ASSERT_EQ(listing["groups"].size(), 1u);
    const json& group = listing["groups"][0];
    EXPECT_EQ(group["name"], "my app");
    EXPECT_EQ(group["executable"], "/opt/app/my app");
    EXPECT_EQ(group["count"], 1);
    EXPECT_EQ(group["memory"], 2048 * 1024);
    EXPECT_EQ(group["own"], true);
    EXPECT_EQ(group["members"], json::parse(R"([{"pid":5000001,"start":77}])"));

    // Another start time is another process: nothing runs, nothing is signalled.
    const json other = json::array({{{"pid", 5000001}, {"start", 78}}});
    EXPECT_EQ(call("running_processes", {{"targets", other}}).text(), "[]");
    EXPECT_EQ(call("running_processes", {{"targets", group["members"]}}).text(), group["members"].dump());
    EXPECT_EQ(call("end_processes", {{"targets", other}}).error(), "Il processo è già terminato");
    EXPECT_EQ(call("end_processes", json::object()).error(),
              "invalid args `targets` for command `end_processes`: missing required key");
}

TEST_F(CommandBridgeTest, FileTypeIconsNeedTheirService) {
    EXPECT_EQ(call("file_type_icon", json{{"path", "/"}}).error(), "Icone dei tipi di file non disponibili");
    EXPECT_EQ(call("file_type_icon", json{{"path", 3}}).error(),
              "invalid args `path` for command `file_type_icon`: expected a string");
}

}  // namespace
}  // namespace quenzar
