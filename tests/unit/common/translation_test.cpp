// The native messages follow the desktop's language: Italian, the source, for no language or a
// language without a catalogue; English from its catalogue, also where no English locale is
// generated (gettext ignores LANGUAGE under the C locale).
#include "common/translation.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quenzar {
namespace {

const std::string kCatalogues = QUENZAR_BUILD_DIR "/locale";
constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// Sets the language variables for one case and puts the old ones back afterwards.
class Environment {
public:
    explicit Environment(const std::map<std::string, std::string>& values) {
        for (const char* name : kNames) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            const auto value = values.find(name);
            if (value == values.end())
                ::unsetenv(name);
            else
                ::setenv(name, value->second.c_str(), 1);
        }
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        std::setlocale(LC_ALL, "C");
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    std::string folder;
    const char* message;
    const char* language;
};

// The case's name, not its bytes, in the test's output.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class Messages : public testing::TestWithParam<Case> {};

TEST_P(Messages, FollowTheLanguageOrStayItalian) {
    const Case& c = GetParam();
    Environment environment(c.environment);
    EXPECT_EQ(message_language(), c.language);
    start_translations(c.folder);
    EXPECT_STREQ(tr("Percorso vuoto"), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, Messages,
    testing::Values(
        Case{"NoLanguageAtAll", {}, kCatalogues, "Percorso vuoto", "it"},
        Case{"CLocale", {{"LANG", "C"}}, kCatalogues, "Percorso vuoto", "it"},
        Case{"LanguageUnderTheCLocale", {{"LANG", "C"}, {"LANGUAGE", "en"}}, kCatalogues, "Empty path", "en"},
        Case{"LanguageListFirstEntryDecides", {{"LANGUAGE", "en:it"}}, kCatalogues, "Empty path", "en"},
        // No en_US locale is generated on the test machines: English all the same.
        Case{"LangOfALocaleNotGenerated", {{"LANG", "en_US.UTF-8"}}, kCatalogues, "Empty path", "en"},
        Case{"LcAllBeforeLang",
             {{"LC_ALL", "it_IT.UTF-8"}, {"LANG", "en_GB.UTF-8"}},
             kCatalogues,
             "Percorso vuoto",
             "it"},
        Case{"LanguageWithoutACatalogue", {{"LANG", "de_DE.UTF-8"}}, kCatalogues, "Percorso vuoto", "de"},
        Case{"MissingCatalogueFolder", {{"LANGUAGE", "en"}}, "/nonexistent/locale", "Percorso vuoto", "en"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Messages, ValueTakesThePlaceTheTranslationGivesIt) {
    Environment environment(std::map<std::string, std::string>{{"LANGUAGE", "en"}});
    start_translations(kCatalogues);
    EXPECT_EQ(tr("Programma non trovato: {}", "backup.sh"), "Program not found: backup.sh");
}

TEST(Messages, AChosenLanguageAppliesToTheNextMessage) {
    Environment environment(std::map<std::string, std::string>{{"LANG", "C"}, {"LANGUAGE", "en"}});
    start_translations(kCatalogues);
    EXPECT_STREQ(tr("Percorso vuoto"), "Empty path");
    choose_message_language("it");
    EXPECT_STREQ(tr("Percorso vuoto"), "Percorso vuoto");
    EXPECT_EQ(message_language(), "it");
    // Back to the desktop's language.
    choose_message_language("");
    EXPECT_STREQ(tr("Percorso vuoto"), "Empty path");
}

struct DesktopCase {
    const char* name;
    std::map<std::string, std::string> environment;
    std::vector<std::string> languages;
};

void PrintTo(const DesktopCase& c, std::ostream* out) {
    *out << c.name;
}

class DesktopLanguages : public testing::TestWithParam<DesktopCase> {};

TEST_P(DesktopLanguages, AreTheDesktopsInGettextsOrder) {
    const DesktopCase& c = GetParam();
    Environment environment(c.environment);
    start_translations(kCatalogues);
    EXPECT_EQ(desktop_languages(), c.languages);
    // A choice in the settings changes the messages, not what the desktop asks for.
    choose_message_language("it");
    EXPECT_EQ(desktop_languages(), c.languages);
    choose_message_language("");
}

INSTANTIATE_TEST_SUITE_P(
    Languages, DesktopLanguages,
    testing::Values(
        DesktopCase{"None", {}, {}},
        DesktopCase{"LanguageListInOrder", {{"LANGUAGE", "de:en::it"}, {"LANG", "fr_FR.UTF-8"}}, {"de", "en", "it"}},
        DesktopCase{"GeneratedLocaleAsNamed", {{"LANG", "C.UTF-8"}}, {"C.UTF-8"}},
        DesktopCase{"CLocale", {{"LANG", "C"}}, {"C"}},
        // Locales that are not generated (none is on the test machines): gettext is told the
        // language through LANGUAGE, and so is the page.
        DesktopCase{"LcAllBeforeLcMessagesBeforeLang",
                    {{"LC_ALL", "pt_BR.UTF-8"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "en_GB.UTF-8"}},
                    {"pt"}},
        DesktopCase{"LcMessagesBeforeLang", {{"LC_MESSAGES", "de_DE"}, {"LANG", "en_GB.UTF-8"}}, {"de"}},
        DesktopCase{"LangOfALocaleNotGenerated", {{"LANG", "en_GB.UTF-8"}}, {"en"}}),
    [](const testing::TestParamInfo<DesktopCase>& info) { return std::string(info.param.name); });

TEST(Messages, DevelopmentBuildFindsItsCataloguesBesideTheExecutable) {
    EXPECT_EQ(catalogue_folder(QUENZAR_BUILD_DIR, "/usr/share/locale"), kCatalogues);
    EXPECT_EQ(catalogue_folder("/nonexistent", "/usr/share/locale"), "/usr/share/locale");
}

}  // namespace
}  // namespace quenzar
