#include "common/reply_packing.hpp"

#include <cstring>
#include <vector>

namespace quenzar {

namespace {

struct Span {
    std::size_t begin;  // the first character inside the quotes
    std::size_t end;    // the closing quote
};

bool plain_ascii(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f) return false;
    }
    return true;
}

// The closing quote of the string starting at `begin`, and whether the string holds an escape.
std::size_t string_end(std::string_view json, std::size_t begin, bool& escaped) {
    // Without a backslash before the first quote, that quote closes the string, so long strings
    // cost two memchr calls and no walk.
    const void* quote = std::memchr(json.data() + begin, '"', json.size() - begin);
    if (quote == nullptr) return std::string_view::npos;
    const auto end = static_cast<std::size_t>(static_cast<const char*>(quote) - json.data());
    escaped = std::memchr(json.data() + begin, '\\', end - begin) != nullptr;
    if (!escaped) return end;
    // The quote found may be an escaped one: walk the escapes.
    for (std::size_t i = begin; i < json.size(); ++i) {
        if (json[i] == '\\') {
            ++i;
        } else if (json[i] == '"') {
            return i;
        }
    }
    return std::string_view::npos;
}

bool is_key(std::string_view json, std::size_t after) {
    while (after < json.size() &&
           (json[after] == ' ' || json[after] == '\n' || json[after] == '\r' || json[after] == '\t'))
        ++after;
    return after < json.size() && json[after] == ':';
}

}  // namespace

std::optional<std::string> pack_long_strings(std::string_view json, std::size_t min_length) {
    std::vector<Span> moved;
    std::size_t moved_size = 0;
    for (std::size_t at = 0; at < json.size(); ++at) {
        if (json[at] != '"') continue;
        const std::size_t begin = at + 1;
        bool escaped = false;
        const std::size_t end = string_end(json, begin, escaped);
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view content = json.substr(begin, end - begin);
        // A value of its own starting with U+0000 would read as a moved string.
        if (content.starts_with("\\u0000")) return std::nullopt;
        if (!escaped && content.size() >= min_length && !is_key(json, end + 1) && plain_ascii(content)) {
            moved.push_back({begin, end});
            moved_size += content.size();
        }
        // Resumes after the closing quote, which would otherwise be taken for an opening one.
        at = end;
    }
    if (moved.empty()) return std::nullopt;

    const std::string length = std::to_string(moved_size);
    std::string packed;
    // An estimate: 2 for the p and the colon, and per string 7 for the escape and comma plus 9 for
    // digits.
    packed.reserve(2 + length.size() + json.size() + moved.size() * 16);
    packed += 'p';
    packed += length;
    packed += ':';
    for (const Span& span : moved) packed.append(json.data() + span.begin, span.end - span.begin);
    std::size_t copied = 0;
    std::size_t offset = 0;
    for (const Span& span : moved) {
        // The piece ends with the opening quote; the closing one, at span.end, starts the next
        // piece.
        packed.append(json.data() + copied, span.begin - copied);
        packed += "\\u0000";
        packed += std::to_string(offset);
        packed += ',';
        packed += std::to_string(span.end - span.begin);
        offset += span.end - span.begin;
        copied = span.end;
    }
    packed.append(json.data() + copied, json.size() - copied);
    return packed;
}

}  // namespace quenzar
