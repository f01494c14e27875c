#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace quenzar::json_text {

// Arrays and objects may nest this many levels; deeper text is refused on reading and writing,
// so that nothing is ever written that could not be read back.
inline constexpr int max_depth = 128;

// Strict JSON (RFC 8259): one value, surrounded only by spaces, tabs, line feeds and carriage
// returns; no comments, no byte order mark, valid UTF-8 only, numbers within double range.
// Objects come back key-sorted and a repeated key keeps its last value. Errors name the line and
// column of the problem.
Result<nlohmann::json> parse(std::string_view text);

// How parse reads: how deeply arrays and objects may nest, and whether a \u escape of a lone
// UTF-16 surrogate (which JavaScript's JSON.stringify writes for a broken string) is refused or
// read as U+FFFD.
struct ReadOptions {
    int depth_limit = max_depth;
    bool replace_lone_surrogates = false;
};

Result<nlohmann::json> parse(std::string_view text, const ReadOptions& options);

// The top-level value by the same rules as parse, with the arrays and objects inside it left
// empty: enough to check a document's shape without building all of it.
Result<nlohmann::json> parse_outline(std::string_view text);

// Applies the same rules as parse without building the value.
Status validate(std::string_view text);

enum class Layout {
    compact,  // no whitespace at all
    pretty,   // two spaces per level, one member or element per line, no final newline
};

// Receives JSON text in pieces, in order.
class TextSink {
public:
    virtual ~TextSink() = default;
    virtual void write(std::string_view text) = 0;
};

// Writes `value` as JSON text: keys in the order of the (sorted) map, characters outside ASCII
// as they are. `depth` is the number of arrays and objects the value sits in (it sets the
// indentation and counts towards max_depth). Fails on text that is not valid UTF-8 or on nesting
// deeper than max_depth, after the sink has received part of the text.
Status write(TextSink& sink, const nlohmann::json& value, Layout layout, int depth = 0);

// The same, appended to a string (partial on failure, to be discarded by the caller).
Status append(std::string& out, const nlohmann::json& value, Layout layout, int depth = 0);

// The same, as a string of its own.
Result<std::string> write(const nlohmann::json& value, Layout layout);

// Appends `text` as a JSON string literal with its quotes. Fails on invalid UTF-8.
Status append_string(std::string& out, std::string_view text);
Status write_string(TextSink& sink, std::string_view text);

}  // namespace quenzar::json_text
