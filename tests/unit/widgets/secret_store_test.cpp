// The widgets' keys: in a throwaway Secret Service (gnome-keyring in a session bus of its own,
// unlocked with an empty password) and in the owner-only file when no Secret Service answers.

#include "store/secret_store.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/deadline.hpp"

namespace quenzar {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSessionMark = "QUENZAR_KEYRING_SESSION";

class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/widget-secrets-XXXXXX";
        path_ = g_mkdtemp(pattern);
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string file_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SecretStore, KeepsKeysInAnOwnerOnlyFileWhenNoKeyringAnswers) {
    if (std::getenv(kSessionMark) != nullptr) GTEST_SKIP() << "runs outside the keyring session";
    // A session bus that is not there: nothing answers.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quenzar-bus", 1);
    TempFolder folder;
    const fs::path config = folder.path() / "config";
    SecretStore store([&] { return Result<fs::path>::ok(config); });
    EXPECT_FALSE(store.keyring_available());
    auto stored = store.store({"k3y-value", "Sonarr", "http://nas.lan:8989"});
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_FALSE(stored.value().keyring);
    const fs::path file = config / "widget-secrets.json";
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_NE(file_text(file).find("k3y-value"), std::string::npos);

    // A second store over the same file reads it back; a removed key is gone from it.
    SecretStore again([&] { return Result<fs::path>::ok(config); });
    const auto read = again.lookup(stored.value().id);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->value, "k3y-value");
    EXPECT_EQ(read->label, "Sonarr");
    EXPECT_EQ(read->origin, "http://nas.lan:8989");
    EXPECT_FALSE(again.lookup("unknown").has_value());
    again.remove(stored.value().id);
    EXPECT_EQ(file_text(file).find("k3y-value"), std::string::npos);
    SecretStore third([&] { return Result<fs::path>::ok(config); });
    EXPECT_FALSE(third.lookup(stored.value().id).has_value());
}

// Run inside dbus-run-session with gnome-keyring started by the test below.
TEST(SecretStore, InsideKeyringSession) {
    if (std::getenv(kSessionMark) == nullptr) GTEST_SKIP() << "run by KeepsKeysInTheKeyring";
    TempFolder folder;
    SecretStore store([&] { return Result<fs::path>::ok(folder.path()); });
    ASSERT_TRUE(store.keyring_available());
    auto stored = store.store({"t0ken-value", "Jellyfin", "https://media.lan:443"});
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_TRUE(stored.value().keyring);
    EXPECT_FALSE(fs::exists(folder.path() / "widget-secrets.json"));
    // Another store (no cache) finds it in the keyring.
    SecretStore reader([&] { return Result<fs::path>::ok(folder.path()); });
    const auto read = reader.lookup(stored.value().id);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->value, "t0ken-value");
    EXPECT_EQ(read->label, "Jellyfin");
    EXPECT_EQ(read->origin, "https://media.lan:443");
    reader.remove(stored.value().id);
    SecretStore after([&] { return Result<fs::path>::ok(folder.path()); });
    EXPECT_FALSE(after.lookup(stored.value().id).has_value());
}

TEST(SecretStore, KeepsKeysInTheKeyring) {
    if (std::getenv(kSessionMark) != nullptr) GTEST_SKIP() << "already inside";
    TempFolder home;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // A bus, a keyring daemon and a home of their own: the user's keyring is never touched.
    const std::string command =
        "cd '" + home.path().string() + "' && env HOME='" + home.path().string() + "' XDG_DATA_HOME='" +
        home.path().string() + "/data' XDG_RUNTIME_DIR='" + home.path().string() + "' " + kSessionMark +
        "=1 dbus-run-session -- sh -c \"printf '' | gnome-keyring-daemon --unlock "
        "--components=secrets >/dev/null 2>&1; exec '" +
        self + "' --gtest_filter=SecretStore.InsideKeyringSession\" >'" + home.path().string() + "/log' 2>&1";
    // An unencrypted, unlocked "login" collection as the default one, as a desktop session has.
    fs::create_directories(home.path() / "data" / "keyrings");
    std::ofstream(home.path() / "data" / "keyrings" / "login.keyring")
        << "[keyring]\ndisplay-name=login\nctime=0\nmtime=0\nlock-on-idle=false\nlock-after=false\n";
    std::ofstream(home.path() / "data" / "keyrings" / "default") << "login";
    auto status = testing::finish_within<int>([command] { return std::system(command.c_str()); });
    ASSERT_TRUE(status.has_value()) << "the keyring session did not end";
    const std::string log = file_text(home.path() / "log");
    EXPECT_EQ(*status, 0) << log;
    EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
}

}  // namespace
}  // namespace quenzar
