/*
 * Turns JSON text into nlohmann values and back, accepting only strict JSON and valid UTF-8.
 * Reading is a recursive descent in which one cursor moves forward through the text; the first
 * problem records its place and message, and a false result then unwinds every level up to `run`,
 * which adds line and column. Writing walks the value recursively and appends to a string owned by
 * the caller, so a failure can leave a partial result there. Both directions share the same depth
 * limit and the same scanning helpers for plain runs and UTF-8 sequences.
 */
#include "store/json_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "store/text_scan.hpp"

namespace quenzar::json_text {

using nlohmann::json;

namespace {

// ---------------------------------------------------------------------------------------------
// Reading

class Parser {
public:
    // Keeps pointers into `text` without copying it, so the text must outlive the call to `run`.
    explicit Parser(std::string_view text)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

    // Exactly one value may fill the input, with whitespace allowed on both sides. Empty or blank
    // input fails as an unexpected end, and `1 2` fails at the `2`.
    Result<json> run() {
        json value;
        skip_whitespace();
        if (!parse_value(value, 0)) return Result<json>::fail(error_message());
        skip_whitespace();
        if (p_ != end_) {
            fail_at(p_, "trailing characters after the JSON value");
            return Result<json>::fail(error_message());
        }
        return Result<json>::ok(std::move(value));
    }

private:
    // Returns false so that a caller can record the problem and leave in one statement. The
    // position is a pointer into the input, which `error_message` later converts, so successful
    // parsing never pays for counting lines.
    bool fail_at(const char* where, const char* what) {
        error_at_ = where;
        error_ = what;
        return false;
    }

    bool fail_end() { return fail_at(end_, "unexpected end of input"); }

    // Lines count line feeds; columns count bytes from 1, so a problem at the end of the input is
    // reported just after its last character.
    std::string error_message() const {
        std::size_t line = 1;
        const char* line_start = begin_;
        for (const char* c = begin_; c < error_at_; ++c) {
            if (*c == '\n') {
                ++line;
                line_start = c + 1;
            }
        }
        const auto column = static_cast<std::size_t>(error_at_ - line_start) + 1;
        return error_ + " at line " + std::to_string(line) + " column " + std::to_string(column);
    }

    void skip_whitespace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    // `depth` is the number of containers already open around this value. Expects the cursor on
    // the value's first byte, since leading whitespace is the caller's to skip, and on success
    // leaves it just after the value.
    bool parse_value(json& out, int depth) {
        if (p_ == end_) return fail_end();
        switch (*p_) {
            case '{': return parse_object(out, depth + 1);
            case '[': return parse_array(out, depth + 1);
            case '"': {
                std::string text;
                if (!parse_string(text)) return false;
                out = std::move(text);
                return true;
            }
            case 't': return parse_literal("true", json(true), out);
            case 'f': return parse_literal("false", json(false), out);
            case 'n': return parse_literal("null", json(nullptr), out);
            default:
                if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return parse_number(out);
                return fail_at(p_, "expected a JSON value");
        }
    }

    bool parse_literal(std::string_view word, json value, json& out) {
        const auto available = static_cast<std::size_t>(end_ - p_);
        for (std::size_t i = 0; i < word.size(); ++i) {
            // Running out of input is told apart from a wrong letter: `tru` fails as an unexpected
            // end, `trux` as an invalid literal at the `x`.
            if (i == available) return fail_end();
            if (p_[i] != word[i]) return fail_at(p_ + i, "invalid literal");
        }
        p_ += word.size();
        out = std::move(value);
        return true;
    }

    // Steps over the opening bracket the cursor is on. The depth counts the container being
    // opened, so the outermost is 1 and the inner array of `[[]]` is 2. The check also bounds the
    // recursion, and with it the stack a hostile nesting could use.
    bool enter(int depth) {
        if (depth > max_depth) return fail_at(p_, "nesting deeper than 128 levels");
        ++p_;
        skip_whitespace();
        return true;
    }

    bool parse_array(json& out, int depth) {
        if (!enter(depth)) return false;
        out = json::array();
        auto& elements = out.get_ref<json::array_t&>();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            // The element is parsed in place inside the array, which avoids a move. The reference
            // stays good because nested calls grow only the element's own contents, not this
            // array.
            elements.emplace_back();
            if (!parse_value(elements.back(), depth)) return false;
            skip_whitespace();
            if (p_ == end_) return fail_end();
            if (*p_ == ']') {
                ++p_;
                return true;
            }
            if (*p_ != ',') return fail_at(p_, "expected `,` or `]`");
            ++p_;
            // After a comma the loop goes straight to another value, so the trailing comma in
            // `[1,]` is refused at the `]`.
            skip_whitespace();
        }
    }

    bool parse_object(json& out, int depth) {
        if (!enter(depth)) return false;
        out = json::object();
        auto& members = out.get_ref<json::object_t&>();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        for (;;) {
            // Reached at the start and after each comma. A closing brace is not accepted here, so
            // `{"a":1,}` fails for want of a string key.
            if (p_ == end_) return fail_end();
            if (*p_ != '"') return fail_at(p_, "expected a string key");
            std::string key;
            if (!parse_string(key)) return false;
            skip_whitespace();
            if (p_ == end_) return fail_end();
            if (*p_ != ':') return fail_at(p_, "expected `:`");
            ++p_;
            skip_whitespace();
            json value;
            if (!parse_value(value, depth)) return false;
            // A repeated key keeps its last value: `{"a":1,"a":2}` gives 2.
            members.insert_or_assign(std::move(key), std::move(value));
            skip_whitespace();
            if (p_ == end_) return fail_end();
            if (*p_ == '}') {
                ++p_;
                return true;
            }
            if (*p_ != ',') return fail_at(p_, "expected `,` or `}`");
            ++p_;
            skip_whitespace();
        }
    }

    static int hex_value(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Reads the four hex digits of the "\u" escape whose backslash is at `at`.
    bool read_hex_escape(const char* at, std::uint32_t& unit) {
        unit = 0;
        for (std::ptrdiff_t i = 2; i < 6; ++i) {
            if (end_ - at <= i) return fail_end();
            const int digit = hex_value(at[i]);
            if (digit < 0) return fail_at(at + i, "invalid \\u escape");
            unit = unit * 16 + static_cast<std::uint32_t>(digit);
        }
        return true;
    }

    // Picks the shortest encoding, one to four bytes, by the size of the code point. For 0xE9 the
    // top bits give 0xC0 | 3 and the low six give 0x80 | 0x29, so the bytes are C3 A9.
    // `parse_escape` lets no surrogate through to here.
    static void append_utf8(std::string& out, std::uint32_t code_point) {
        if (code_point < 0x80) {
            out += static_cast<char>(code_point);
        } else if (code_point < 0x800) {
            out += static_cast<char>(0xC0 | (code_point >> 6));
            out += static_cast<char>(0x80 | (code_point & 0x3F));
        } else if (code_point < 0x10000) {
            out += static_cast<char>(0xE0 | (code_point >> 12));
            out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code_point & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code_point >> 18));
            out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code_point & 0x3F));
        }
    }

    // p_ points at the backslash; on success it points just after the escape.
    bool parse_escape(std::string& out) {
        if (end_ - p_ < 2) return fail_end();
        const char kind = p_[1];
        switch (kind) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                const char* escape = p_;
                std::uint32_t unit;
                if (!read_hex_escape(escape, unit)) return false;
                p_ += 6;
                // A low surrogate is only valid as the second half of a pair, and the branch below
                // consumes those, so one met here stands alone.
                if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    return fail_at(escape, "unpaired surrogate in \\u escape");
                }
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    // A high surrogate must be followed at once by an escaped low one.
                    if (end_ - p_ >= 2 && p_[0] == '\\' && p_[1] == 'u') {
                        std::uint32_t low;
                        if (!read_hex_escape(p_, low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) {
                            return fail_at(escape, "unpaired surrogate in \\u escape");
                        }
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        // Input that stops right where the second escape should begin, or just
                        // after its backslash, counts as cut short rather than as an unpaired
                        // surrogate.
                        p_ += 6;
                    } else if (p_ == end_ || (end_ - p_ == 1 && p_[0] == '\\')) {
                        return fail_end();
                    } else {
                        return fail_at(escape, "unpaired surrogate in \\u escape");
                    }
                }
                append_utf8(out, unit);
                return true;
            }
            default: return fail_at(p_ + 1, "invalid escape");
        }
        p_ += 2;
        return true;
    }

    // p_ points at the opening quote; on success it points just after the closing one.
    bool parse_string(std::string& out) {
        ++p_;
        // Start of the bytes read but not yet copied. Plain text and multi-byte sequences stay in
        // the run and are appended together at the next backslash or closing quote; after an
        // escape the run restarts behind it, so the raw escape is never copied.
        const char* run = p_;
        for (;;) {
            p_ = text_scan::skip_plain(p_, end_);
            if (p_ == end_) return fail_end();
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                out.append(run, p_);
                ++p_;
                return true;
            }
            if (c == '\\') {
                out.append(run, p_);
                if (!parse_escape(out)) return false;
                run = p_;
            } else if (c < 0x20) {
                return fail_at(p_, "control character in string");
            } else {
                // A length of zero marks a malformed or cut-off sequence. Otherwise the cursor
                // jumps the whole sequence, and its bytes remain part of the run.
                const int length = text_scan::utf8_sequence_length(p_, end_);
                if (length == 0) return fail_at(p_, "invalid UTF-8 in string");
                p_ += length;
            }
        }
    }

    static bool is_digit(const char* p, const char* end) { return p != end && *p >= '0' && *p <= '9'; }

    // Checks the JSON grammar by hand first and converts afterwards, because `from_chars` alone
    // accepts forms JSON forbids, such as leading zeros.
    bool parse_number(json& out) {
        const char* start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_) return fail_end();
        // A leading zero stands alone. In `01` the number ends after the `0`, and the caller then
        // refuses the `1`.
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (is_digit(p_, end_)) ++p_;
        } else {
            return fail_at(p_, "invalid number");
        }
        // A fraction or an exponent makes the value a double even when it is whole: `1e2` is
        // stored as 100.0, not as an integer.
        bool integral = true;
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_) return fail_end();
            if (!is_digit(p_, end_)) return fail_at(p_, "invalid number");
            while (is_digit(p_, end_)) ++p_;
            integral = false;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_) return fail_end();
            if (!is_digit(p_, end_)) return fail_at(p_, "invalid number");
            while (is_digit(p_, end_)) ++p_;
            integral = false;
        }
        if (integral) {
            // Integers beyond 64 bits fall back to a double, as other JSON readers do.
            if (negative) {
                std::int64_t value;
                if (std::from_chars(start, p_, value).ec == std::errc()) {
                    out = value;
                    return true;
                }
            } else {
                // Numbers without a minus sign are stored as unsigned, which covers values up to
                // 18446744073709551615; one more than that overflows here and goes on to the
                // double below.
                std::uint64_t value;
                if (std::from_chars(start, p_, value).ec == std::errc()) {
                    out = value;
                    return true;
                }
            }
        }
        // Takes fractions, exponents and integers too large for 64 bits. A number such as `1e400`
        // has no finite double and is refused instead of becoming infinity.
        double value;
        const auto result = std::from_chars(start, p_, value);
        if (result.ec != std::errc() || result.ptr != p_ || !std::isfinite(value)) {
            // Only magnitude can fail here: the grammar has been checked above.
            return fail_at(start, "number out of range");
        }
        out = value;
        return true;
    }

    const char* begin_;
    // Next unread byte. It can equal `end_`, which must not be read, so each access is preceded by
    // a test against the end.
    const char* p_;
    const char* end_;
    // Set by `fail_at` together with the message; `error_message` is meaningful only after a
    // failure.
    const char* error_at_ = nullptr;
    std::string error_;
};

// ---------------------------------------------------------------------------------------------
// Writing

const char* const invalid_utf8 = "the dashboard contains text that is not valid UTF-8";
const char* const too_deep = "the dashboard is nested deeper than 128 levels";

// Appends `text` as a quoted literal, copying plain runs and valid multi-byte sequences unchanged.
// Returns false at the first invalid UTF-8, when `out` already holds the opening quote and the
// text before it.
bool append_escaped(std::string& out, std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    out += '"';
    for (;;) {
        const char* run = p;
        p = text_scan::skip_plain(p, end);
        out.append(run, p);
        if (p == end) break;
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            const int length = text_scan::utf8_sequence_length(p, end);
            if (length == 0) return false;
            out.append(p, static_cast<std::size_t>(length));
            p += length;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                static constexpr char digits[] = "0123456789abcdef";
                const char escape[] = {'\\', 'u', '0', '0', digits[c >> 4], digits[c & 0xF]};
                out.append(escape, sizeof escape);
            }
        }
        ++p;
    }
    out += '"';
    return true;
}

// Appends to a string it does not own, which must outlive it.
class Writer {
public:
    Writer(std::string& out, Layout layout) : out_(out), pretty_(layout == Layout::pretty) {}

    Status write(const json& value, int depth) {
        if (!write_value(value, depth)) return Status::fail(error_);
        return ok_status();
    }

private:
    bool fail(const char* what) {
        error_ = what;
        return false;
    }

    // Starts a line indented by two spaces per level, or does nothing in the compact layout, so
    // the container code below serves both layouts.
    void new_line(int depth) {
        if (!pretty_) return;
        out_ += '\n';
        out_.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    // `depth` counts the containers around the value, as in `Parser::parse_value`. Children are
    // indented at `depth + 1` and the closing bracket returns to `depth`.
    bool write_value(const json& value, int depth) {
        switch (value.type()) {
            case json::value_t::null: out_ += "null"; return true;
            case json::value_t::boolean: out_ += value.get<bool>() ? "true" : "false"; return true;
            case json::value_t::number_integer:
            case json::value_t::number_unsigned: {
                // The longest 64-bit integers, signed or unsigned, take 20 characters, so the
                // conversion cannot run out of room and its error code needs no test.
                char digits[24];
                const auto result =
                    value.is_number_unsigned()
                        ? std::to_chars(digits, digits + sizeof digits, value.get<std::uint64_t>())
                        : std::to_chars(digits, digits + sizeof digits, value.get<std::int64_t>());
                out_.append(digits, result.ptr);
                return true;
            }
            case json::value_t::string:
                return append_escaped(out_, value.get_ref<const std::string&>()) || fail(invalid_utf8);
            case json::value_t::array: {
                // Tested before the empty case, as the parser does, so an empty container counts
                // as a level in both directions.
                if (depth + 1 > max_depth) return fail(too_deep);
                const auto& elements = value.get_ref<const json::array_t&>();
                if (elements.empty()) {
                    out_ += "[]";
                    return true;
                }
                out_ += '[';
                bool first = true;
                for (const auto& element : elements) {
                    if (!first) out_ += ',';
                    first = false;
                    new_line(depth + 1);
                    if (!write_value(element, depth + 1)) return false;
                }
                new_line(depth);
                out_ += ']';
                return true;
            }
            case json::value_t::object: {
                if (depth + 1 > max_depth) return fail(too_deep);
                const auto& members = value.get_ref<const json::object_t&>();
                if (members.empty()) {
                    out_ += "{}";
                    return true;
                }
                out_ += '{';
                bool first = true;
                // Members come out in key order, since the library's default object is a sorted
                // map; the order of the parsed text is not kept.
                for (const auto& [key, member] : members) {
                    if (!first) out_ += ',';
                    first = false;
                    new_line(depth + 1);
                    if (!append_escaped(out_, key)) return fail(invalid_utf8);
                    out_ += pretty_ ? ": " : ":";
                    if (!write_value(member, depth + 1)) return false;
                }
                new_line(depth);
                out_ += '}';
                return true;
            }
            default:
                // Floating-point numbers (and the library's own kinds, which no reader produces)
                // keep the library's shortest round-trip form.
                out_ += value.dump();
                return true;
        }
    }

    std::string& out_;
    bool pretty_;
    std::string error_;
};

}  // namespace

Result<json> parse(std::string_view text) { return Parser(text).run(); }

// A `depth` above zero writes `value` as a fragment inside text the caller has begun: it sets the
// indentation and counts towards the nesting limit. After a failure the caller must drop or cut
// back what was appended.
Status append(std::string& out, const json& value, Layout layout, int depth) {
    return Writer(out, layout).write(value, depth);
}

// Builds in a string of its own, so a failed write discards the partial text and returns only the
// error.
Result<std::string> write(const json& value, Layout layout) {
    std::string out;
    auto status = append(out, value, layout);
    if (!status) return Result<std::string>::fail(status.error());
    return Result<std::string>::ok(std::move(out));
}

Status append_string(std::string& out, std::string_view text) {
    if (!append_escaped(out, text)) return Status::fail(invalid_utf8);
    return ok_status();
}

}  // namespace quenzar::json_text
