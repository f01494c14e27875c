/*
 * Reads the answers file whole, cuts off its first line, writes the remainder back and returns
 * that line, so that successive calls walk through the script.
 */
#include "shell/dialog_answers.hpp"

#include <fstream>
#include <sstream>

#include "common/system_error.hpp"

namespace quenzar {

Result<std::optional<std::string>> take_dialog_answer(const std::filesystem::path& answers_file) {
    using R = Result<std::optional<std::string>>;
    std::ifstream in(answers_file, std::ios::binary);
    if (!in) return R::ok(std::nullopt);
    std::ostringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    if (text.empty()) return R::ok(std::nullopt);

    const std::size_t end = text.find('\n');
    std::string line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // With "a.txt\r\nb.txt" the line is "a.txt" and "b.txt" stays.
    const std::string rest = end == std::string::npos ? std::string() : text.substr(end + 1);

    std::ofstream out(answers_file, std::ios::binary | std::ios::trunc);
    out << rest;
    if (!out) return R::fail(system_error_text(errno));
    // Tested only after the rewrite, so that an empty line is used up too.
    if (line.empty()) return R::ok(std::nullopt);
    return R::ok(std::move(line));
}

}  // namespace quenzar
