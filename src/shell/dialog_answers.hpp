#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace quenzar {

// Scripted file-dialog answers for automated tests: the file holds one path per line, and
// each dialog takes (and removes) the first line. An empty line, or no line left, means
// the user cancelled.
Result<std::optional<std::string>> take_dialog_answer(const std::filesystem::path& answers_file);

}  // namespace quenzar
