#include "common/translation.hpp"

#include <libintl.h>
#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace quenzar {

namespace {

bool is_folder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

const char* nonempty_environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

bool is_c_locale(std::string_view name) {
    return name == "C" || name == "POSIX";
}

// "en_GB.UTF-8@euro" -> "en".
std::string language_part(std::string_view locale) {
    const std::size_t end = locale.find_first_of("_.@");
    return std::string(locale.substr(0, end));
}

// LANGUAGE as the desktop gave it (or as start_translations made it), before any choice in the
// settings replaced it.
std::optional<std::string> desktop_language;
bool started = false;

}  // namespace

// gettext keeps the messages it found; this counter tells it that the language changed.
extern "C" int _nl_msg_cat_cntr;  // NOLINT(bugprone-reserved-identifier): gettext's documented way

const char* tr(const char* italian) {
    return dgettext(kTextDomain, italian);
}

std::string tr(const char* italian, std::string_view value) {
    std::string text = tr(italian);
    const std::size_t at = text.find("{}");
    if (at != std::string::npos) text.replace(at, 2, value);
    return text;
}

void start_program_translations(const std::string& installed_folder) {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    start_translations(catalogue_folder(error ? std::string() : program.parent_path().string(), installed_folder));
}

std::string catalogue_folder(const std::string& executable_folder, const std::string& installed_folder) {
    const std::string beside = executable_folder + "/locale";
    return is_folder(beside) ? beside : installed_folder;
}

void start_translations(const std::string& folder) {
    std::setlocale(LC_ALL, "");
    const char* messages = std::setlocale(LC_MESSAGES, nullptr);
    if (messages == nullptr || is_c_locale(messages)) {
        // The C locale: the language asked for has no generated locale, or none was asked for.
        // gettext reads LANGUAGE only under another locale, so the messages get C.UTF-8 and the
        // language named by LANG or LC_* is passed on as LANGUAGE (programs started from here
        // run under the same missing locale, where LANGUAGE changes nothing for them).
        const std::string language = message_language();
        if (nonempty_environment("LANGUAGE") == nullptr && language != "it") {
            ::setenv("LANGUAGE", language.c_str(), 1);
        }
        if (nonempty_environment("LANGUAGE") != nullptr) std::setlocale(LC_MESSAGES, "C.UTF-8");
    }
    const char* language = std::getenv("LANGUAGE");
    desktop_language = language != nullptr ? std::optional<std::string>(language) : std::nullopt;
    started = true;
    bindtextdomain(kTextDomain, folder.c_str());
    bind_textdomain_codeset(kTextDomain, "UTF-8");
}

void choose_message_language(std::string_view language) {
    const std::optional<std::string> wanted =
        !language.empty() ? std::optional<std::string>(language) : desktop_language;
    const char* now = std::getenv("LANGUAGE");
    // The environment is left alone when nothing changes: each save of the settings applies the
    // choice, and other threads read LANGUAGE through gettext meanwhile.
    if (wanted ? now != nullptr && *wanted == now : now == nullptr) return;
    if (wanted) {
        ::setenv("LANGUAGE", wanted->c_str(), 1);
    } else {
        ::unsetenv("LANGUAGE");
    }
    const char* messages = std::setlocale(LC_MESSAGES, nullptr);
    if (nonempty_environment("LANGUAGE") != nullptr && messages != nullptr && is_c_locale(messages)) {
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    }
    ++_nl_msg_cat_cntr;
}

std::string message_language() {
    // LANGUAGE is a list ("en:it"); its first entry decides, as no page table falls back further.
    if (const char* list = nonempty_environment("LANGUAGE")) {
        const std::string_view first(list, std::strcspn(list, ":"));
        if (!first.empty() && !is_c_locale(first)) return language_part(first);
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = nonempty_environment(name);
        if (value == nullptr) continue;
        const std::string language = language_part(value);
        return language.empty() || is_c_locale(language) ? "it" : language;
    }
    return "it";
}

std::vector<std::string> desktop_languages() {
    std::vector<std::string> languages;
    const char* list = started ? (desktop_language ? desktop_language->c_str() : nullptr) : std::getenv("LANGUAGE");
    if (list != nullptr && *list != '\0') {
        std::string_view rest(list);
        while (!rest.empty()) {
            const std::size_t end = std::min(rest.find(':'), rest.size());
            if (end > 0) languages.emplace_back(rest.substr(0, end));
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
        if (!languages.empty()) return languages;
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = nonempty_environment(name)) return {value};
    }
    return languages;
}

}  // namespace quenzar
