// The widget commands of the bridge: a key goes into the store and only its id comes back; a key
// no saved tile refers to leaves the store, and comes back when its tile does (undo).

#include <glib.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/command_bridge.hpp"
#include "common/translation.hpp"

namespace quenzar {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Runs a real bridge and secret store over a fresh temporary directory for each test, so checks
// can look at replies, at the store and at the files written.
class WidgetCommands : public ::testing::Test {
protected:
    WidgetCommands() {
        // A writable array rather than a literal pointer, since g_mkdtemp replaces the X
        // characters in place.
        char pattern[] = "/tmp/widget-commands-XXXXXX";
        temp_ = g_mkdtemp(pattern);
        // No Secret Service: the owner-only file, which the test can read.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quenzar-bus", 1);
        CommandServices services;
        services.data_directory = [this] { return Result<fs::path>::ok(temp_ / "data"); };
        services.config_directory = [this] { return Result<fs::path>::ok(temp_ / "config"); };
        // Takes the configuration callback set just above, so that has to come first; the key file
        // then lands in the directory secrets_file reads.
        services.secrets = std::make_shared<SecretStore>(services.config_directory);
        // Kept before services is moved into the bridge, so that tests can query the same store
        // the commands change.
        secrets_ = services.secrets;
        bridge_ = std::make_unique<CommandBridge>(std::move(services));
    }
    ~WidgetCommands() override { fs::remove_all(temp_); }

    // Works only for commands that reply before dispatch returns, as the reply is written to a
    // local variable. With no reply the test fails, and the caller gets a failed outcome rather
    // than an empty optional.
    CommandOutcome call(std::string_view command, const json& args) {
        std::optional<CommandOutcome> outcome;
        EXPECT_TRUE(bridge_->dispatch(command, args, [&](CommandOutcome got) { outcome = std::move(got); }));
        EXPECT_TRUE(outcome.has_value());
        return outcome.value_or(CommandOutcome::fail("no reply"));
    }

    // A file that does not exist reads as empty text, so a check that a key is absent holds then
    // too.
    std::string secrets_file() const {
        std::ifstream in(temp_ / "config" / "widget-secrets.json");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path temp_;
    std::shared_ptr<SecretStore> secrets_;
    std::unique_ptr<CommandBridge> bridge_;
};

json tile(const std::string& id, const json& widget) {
    return json{{"id", id}, {"kind", "url"}, {"name", id}, {"target", "http://nas.lan:8989/"}, {"widget", widget}};
}

TEST_F(WidgetCommands, KeysLeaveWithTheirLastTileAndComeBackWithIt) {
    const CommandOutcome stored = call(
        "store_widget_secret", {{"value", "sonarr-key-123"}, {"label", "Sonarr"}, {"url", "http://nas.lan:8989/"}});
    ASSERT_TRUE(stored.has_value()) << stored.error();
    // The reply must not echo the key, only the id that refers to it.
    EXPECT_EQ(stored.value().find("sonarr-key-123"), std::string::npos);
    const json reply = json::parse(stored.value());
    // The session bus address set by the fixture leads nowhere, so the key went to the file.
    EXPECT_EQ(reply["keyring"], false);
    const std::string id = reply["secret"];
    const json widget{{"type", "sonarr"}, {"key", {{"secret", id}}}};

    ASSERT_TRUE(call("load_dashboard", json::object()).has_value());
    // Two tiles share the key: deleting one keeps it.
    ASSERT_TRUE(call("save_dashboard", {{"items", {tile("a", widget), tile("b", widget)}}}).has_value());
    // References to the key go from two to one here, and to none at the save with an empty list.
    ASSERT_TRUE(call("save_dashboard", {{"items", {tile("a", widget)}}}).has_value());
    ASSERT_TRUE(secrets_->lookup(id).has_value());
    EXPECT_EQ(secrets_->lookup(id)->value, "sonarr-key-123");
    // The last one goes: so does the key, from the store and its file.
    ASSERT_TRUE(call("save_dashboard", {{"items", json::array()}}).has_value());
    EXPECT_FALSE(secrets_->lookup(id).has_value());
    // Checked apart from the lookup, which could miss the key while the file still held it.
    EXPECT_EQ(secrets_file().find("sonarr-key-123"), std::string::npos);
    // Undo brings the tile back, and its key, still for the address it was stored for.
    ASSERT_TRUE(call("save_dashboard", {{"items", {tile("a", widget)}}}).has_value());
    ASSERT_TRUE(secrets_->lookup(id).has_value());
    EXPECT_EQ(secrets_->lookup(id)->value, "sonarr-key-123");
    // A second store over the same directory has nothing in memory from the first, so finding the
    // key shows that undo wrote it back to disk.
    SecretStore fresh([this] { return Result<fs::path>::ok(temp_ / "config"); });
    ASSERT_TRUE(fresh.lookup(id).has_value());
    EXPECT_EQ(fresh.lookup(id)->value, "sonarr-key-123");
    EXPECT_EQ(fresh.lookup(id)->label, "Sonarr");
    EXPECT_EQ(fresh.lookup(id)->origin, "http://nas.lan:8989");
    // The dashboard holds the reference only.
    std::ifstream saved(temp_ / "data" / "dashboard.json");
    std::stringstream text;
    text << saved.rdbuf();
    EXPECT_EQ(text.str().find("sonarr-key-123"), std::string::npos);
    EXPECT_NE(text.str().find(id), std::string::npos);
}

TEST_F(WidgetCommands, AKeyIsStoredOnlyForAWebAddress) {
    // In turn: a scheme that is not web, a host with no scheme, and no address at all, null
    // standing for the key left out.
    for (const json& url : {json("file:///etc/passwd"), json("nas.lan"), json(nullptr)}) {
        SCOPED_TRACE(url.dump());
        json args{{"value", "k3y"}, {"label", "X"}};
        if (!url.is_null()) args["url"] = url;
        EXPECT_FALSE(call("store_widget_secret", args).has_value());
    }
    EXPECT_EQ(secrets_file().find("k3y"), std::string::npos);
}

TEST_F(WidgetCommands, RefusalsAreInTheMessageLanguage) {
    const struct {
        const char* language;
        const char* refusal;
    } cases[] = {
        {"it", "Il widget non ha un indirizzo web valido"},
        {"en", "The widget has no valid web address"},
        // No catalogue for it: the Italian source.
        {"de", "Il widget non ha un indirizzo web valido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        setenv("LANGUAGE", c.language, 1);
        // Called again after each change of LANGUAGE, so that the new choice is taken up before
        // the refusal is produced.
        start_translations(QUENZAR_BUILD_DIR "/locale");
        const CommandOutcome refused = call("store_widget_secret", {{"value", "k"}, {"url", "nas.lan"}});
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), c.refusal);
    }
    // The variable and the locale belong to the whole process, so they are put back for the tests
    // that run after this one.
    unsetenv("LANGUAGE");
    start_translations(QUENZAR_BUILD_DIR "/locale");
    std::setlocale(LC_ALL, "C");
}

TEST_F(WidgetCommands, PresetsAreListedWithTheirCredentials) {
    const CommandOutcome listed = call("list_widget_presets", json::object());
    ASSERT_TRUE(listed.has_value());
    const json presets = json::parse(listed.value());
    // A lower bound, so that adding presets does not break the test.
    EXPECT_GE(presets.size(), 12u);
    bool found = false;
    for (const json& preset : presets) {
        if (preset["type"] == "qbittorrent") {
            found = true;
            // This compares with a JSON array, so the order counts: user first, then password.
            EXPECT_EQ(preset["credentials"], json({"user", "password"}));
        }
    }
    EXPECT_TRUE(found);
    // The command is known, since call expects dispatch to accept it, but with this fixture's
    // services it answers with a failure.
    EXPECT_FALSE(call("set_widgets", {{"widgets", json::array()}}).has_value());
}

}  // namespace
}  // namespace quenzar
