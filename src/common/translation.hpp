#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quenzar {

// The program's messages are written in Italian, which is also their message id: a language
// without a catalogue, or a catalogue without a message, shows the Italian.
inline constexpr const char* kTextDomain = "quenzar-dashboard";

/// Marks `italian` for the catalogue without translating it: for texts kept in constants and
/// tables, translated with tr() where they are shown.
constexpr const char* translatable(const char* italian) {
    return italian;
}

/// The message `italian` in the user's language.
const char* tr(const char* italian);

/// The message `italian` in the user's language with `value` in the place of its "{}" (a
/// translation may put it elsewhere in the sentence).
std::string tr(const char* italian, std::string_view value);

/// Where the catalogues are: `<folder>/<language>/LC_MESSAGES/quenzar-dashboard.mo`.
/// `executable_folder` is the folder of the running program: a development build keeps its
/// catalogues beside it (in `locale/`); otherwise `installed_folder` holds them.
std::string catalogue_folder(const std::string& executable_folder, const std::string& installed_folder);

/// start_translations() with the catalogues beside the running program, else in `installed_folder`.
void start_program_translations(const std::string& installed_folder);

/// Sets the locale from the environment and binds the text domain to `folder`. Under the C locale
/// (none asked for, or the one asked for is not generated) gettext ignores LANGUAGE; the messages
/// then follow LANGUAGE, or the language LANG names, all the same.
void start_translations(const std::string& folder);

/// Shows the messages from now on in `language` ("it", "en", ...), or in the desktop's again when
/// it is empty: the settings' choice of language, applied without a restart.
void choose_message_language(std::string_view language);

/// The language the messages are shown in, as the page names it ("it", "en", ...): the first of
/// LANGUAGE, LC_ALL, LC_MESSAGES and LANG that names one, in gettext's order; "it" when none does
/// or the locale is C or POSIX with no LANGUAGE.
std::string message_language();

/// The languages the desktop asks for, as the environment names them ("en_GB.UTF-8", "de"), in
/// gettext's order: the entries of LANGUAGE, else the first of LC_ALL, LC_MESSAGES and LANG that is
/// set. A language chosen in the settings leaves it as it is: the page offers "as the system" with it.
std::vector<std::string> desktop_languages();

}  // namespace quenzar
