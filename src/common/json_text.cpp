/*
 * Reads JSON text into nlohmann values and writes them back, with its own grammar checks, depth
 * limits and error positions. Reading is a recursive descent over one cursor: parse_value picks a
 * routine by the first byte, and the first failure records its place and unwinds as false until
 * run turns it into a message. The same pass can check without building, or build just the outer
 * level. Writing walks a value recursively through Output, which batches small pieces for a
 * TextSink. Appending to a string makes that walk twice, first to count bytes and then to store
 * them.
 */
#include "common/json_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#include "common/huge_pages.hpp"
#include "common/text_scan.hpp"

namespace quenzar::json_text {

using nlohmann::json;

namespace {

// ---------------------------------------------------------------------------------------------
// Reading

constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

// Serves one run: the cursor p_ moves forward and is not reset. The parser keeps pointers into the
// text, which must outlive it. Routines that return false have set error_at_ and error_, and their
// callers pass the false on without touching either.
class Parser {
public:
    // Without `build`, the text is checked by the same rules but no value is made. Arrays and
    // objects deeper than `build_depth` are checked but left empty.
    Parser(std::string_view text, bool build, const ReadOptions& options = {},
           int build_depth = std::numeric_limits<int>::max())
        : begin_(text.data()),
          p_(text.data()),
          end_(text.data() + text.size()),
          build_(build),
          build_depth_(build_depth),
          options_(options),
          too_deep_("nesting deeper than " + std::to_string(options.depth_limit) + " levels") {}

    Result<json> run() {
        json value;
        skip_whitespace();
        if (!parse_value(value, 0)) return Result<json>::fail(error_message());
        skip_whitespace();
        // A complete value is not enough: `1 2` stops here, at the 2.
        if (p_ != end_) {
            fail_at(p_, "trailing characters after the JSON value");
            return Result<json>::fail(error_message());
        }
        return Result<json>::ok(std::move(value));
    }

private:
    // Returns false so that a caller can record the problem and leave in one statement. The text
    // is copied into error_, so `what` need not outlive the call.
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

    // `depth` is the number of containers around this value, so a container opened here has depth
    // + 1 and the outermost one is at depth 1. On success p_ is just after the value, with any
    // following whitespace left to the caller.
    bool parse_value(json& out, int depth) {
        if (p_ == end_) return fail_end();
        switch (*p_) {
            case '{':
                return parse_object(out, depth + 1);
            case '[':
                return parse_array(out, depth + 1);
            case '"': {
                std::string text;
                if (!parse_string(text)) return false;
                if (build_) out = std::move(text);
                return true;
            }
            case 't':
                return parse_literal("true", json(true), out);
            case 'f':
                return parse_literal("false", json(false), out);
            case 'n':
                return parse_literal("null", json(nullptr), out);
            default:
                if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return parse_number(out);
                return fail_at(p_, "expected a JSON value");
        }
    }

    // Compares byte by byte so the error points at the right place: `nul` fails as an unexpected
    // end, `nulx` at the x. Letters after a complete word, as in `truex`, are left for the caller
    // to refuse.
    bool parse_literal(std::string_view word, json value, json& out) {
        const auto available = static_cast<std::size_t>(end_ - p_);
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (i == available) return fail_end();
            if (p_[i] != word[i]) return fail_at(p_ + i, "invalid literal");
        }
        p_ += word.size();
        if (build_) out = std::move(value);
        return true;
    }

    // Steps past the opening bracket and the whitespace behind it. The limit is tested first, so
    // the error points at the bracket that goes too deep; a container exactly at depth_limit is
    // accepted.
    bool enter(int depth) {
        if (depth > options_.depth_limit) return fail_at(p_, too_deep_.c_str());
        ++p_;
        skip_whitespace();
        return true;
    }

    // Leaves the contents of a container unbuilt below the build depth, for as long as it lives.
    class ContentsBuilt {
    public:
        // With a build depth of 1, the contents of the outermost container are built, while a
        // container inside it is at depth 2 and has building switched off for its contents.
        ContentsBuilt(Parser& parser, int depth) : parser_(parser), saved_(parser.build_) {
            if (depth > parser.build_depth_) parser.build_ = false;
        }
        ContentsBuilt(const ContentsBuilt&) = delete;
        ContentsBuilt& operator=(const ContentsBuilt&) = delete;
        // Restores the saved state rather than true, so leaving an inner container does not switch
        // building back on inside an outer one that is being skipped. It also runs on the early
        // returns.
        ~ContentsBuilt() { parser_.build_ = saved_; }

    private:
        Parser& parser_;
        bool saved_;
    };

    bool parse_array(json& out, int depth) {
        if (!enter(depth)) return false;
        // Must come before the guard below: a container just past the build depth is still made,
        // as an empty array, and only its contents are dropped.
        if (build_) out = json::array();
        const ContentsBuilt contents(*this, depth);
        // Taken after the assignment above, which puts the array in place. It is null when the
        // contents are skipped, since `out` may then not hold an array and get_ref would throw.
        json::array_t* elements = build_ ? &out.get_ref<json::array_t&>() : nullptr;
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            json discarded;
            // Parsing into the new slot avoids moving the element afterwards. The reference stays
            // valid because nothing is added to this array until the element is complete.
            json& element = elements != nullptr ? elements->emplace_back() : discarded;
            if (!parse_value(element, depth)) return false;
            skip_whitespace();
            if (p_ == end_) return fail_end();
            if (*p_ == ']') {
                ++p_;
                return true;
            }
            if (*p_ != ',') return fail_at(p_, "expected `,` or `]`");
            ++p_;
            // After a comma the loop demands another value, so the trailing comma in `[1,]` fails
            // at the bracket.
            skip_whitespace();
        }
    }

    bool parse_object(json& out, int depth) {
        if (!enter(depth)) return false;
        if (build_) out = json::object();
        const ContentsBuilt contents(*this, depth);
        // Null when the contents are skipped, as in parse_array; keys and values are then checked
        // and dropped.
        json::object_t* members = build_ ? &out.get_ref<json::object_t&>() : nullptr;
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        for (;;) {
            if (p_ == end_) return fail_end();
            // The empty object has been handled above, so a brace here means a trailing comma, as
            // in `{"a":1,}`, and is refused.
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
            if (members != nullptr) members->insert_or_assign(std::move(key), std::move(value));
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

    // Encodes one code point in one to four bytes: U+20AC becomes E2 82 AC. It does not check for
    // surrogates; parse_escape has already combined, replaced or refused them.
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
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                const char* escape = p_;
                std::uint32_t unit;
                if (!read_hex_escape(escape, unit)) return false;
                // Moves past this escape before looking for a partner, so p_ is already right if
                // the unit turns out to stand alone.
                p_ += 6;
                // A low surrogate met here has no high one before it, because a valid pair is
                // consumed whole in the branch below.
                if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    if (!options_.replace_lone_surrogates) {
                        return fail_at(escape, "unpaired surrogate in \\u escape");
                    }
                    unit = kReplacementCharacter;
                }
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    // A high surrogate must be followed at once by an escaped low one.
                    if (end_ - p_ >= 2 && p_[0] == '\\' && p_[1] == 'u') {
                        std::uint32_t low;
                        if (!read_hex_escape(p_, low)) return false;
                        if (low >= 0xDC00 && low <= 0xDFFF) {
                            // Each half carries ten bits above 0x10000: for D83D and DE00, 0x10000
                            // + (0x3D << 10) + 0x200 gives U+1F600.
                            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                            p_ += 6;
                        } else if (options_.replace_lone_surrogates) {
                            // The escape after it is read on its own.
                            unit = kReplacementCharacter;
                        } else {
                            return fail_at(escape, "unpaired surrogate in \\u escape");
                        }
                    } else if (p_ == end_ || (end_ - p_ == 1 && p_[0] == '\\')) {
                        return fail_end();
                    } else if (options_.replace_lone_surrogates) {
                        unit = kReplacementCharacter;
                    } else {
                        return fail_at(escape, "unpaired surrogate in \\u escape");
                    }
                }
                append_utf8(out, unit);
                return true;
            }
            default:
                return fail_at(p_ + 1, "invalid escape");
        }
        p_ += 2;
        return true;
    }

    // Adds the text from `run` to p_ to a string being read.
    void take(std::string& out, const char* run) {
        if (!build_) return;
        const auto length = static_cast<std::size_t>(p_ - run);
        // Just the first piece is reserved exactly, which suits a long string without escapes.
        // Later pieces rely on the string's own growth, as an exact reservation for each could
        // reallocate at every escape.
        if (out.empty()) reserve_large(out, length);
        out.append(run, length);
    }

    // p_ points at the opening quote; on success it points just after the closing one.
    bool parse_string(std::string& out) {
        ++p_;
        // Marks the start of text not yet copied. Multi-byte characters are checked and stay
        // inside the run, so only an escape or the closing quote ends it and copying happens in
        // large pieces.
        const char* run = p_;
        for (;;) {
            p_ = text_scan::skip_plain(p_, end_);
            if (p_ == end_) return fail_end();
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                take(out, run);
                ++p_;
                return true;
            }
            if (c == '\\') {
                take(out, run);
                if (!parse_escape(out)) return false;
                // The decoded character is already in `out`, so the next run starts after the
                // escape and its raw bytes are not copied.
                run = p_;
            } else if (c < 0x20) {
                return fail_at(p_, "control character in string");
            } else {
                const int length = text_scan::utf8_sequence_length(p_, end_);
                if (length == 0) return fail_at(p_, "invalid UTF-8 in string");
                p_ += length;
            }
        }
    }

    static bool is_digit(const char* p, const char* end) { return p != end && *p >= '0' && *p <= '9'; }

    // Checks the grammar first, then converts the text from `start` to p_. The result is stored
    // even when nothing is being built, which does no harm: it then lands in a value that is
    // thrown away.
    bool parse_number(json& out) {
        const char* start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_) return fail_end();
        // A leading zero stands alone: in `012` the number ends after the 0, and the caller
        // refuses the 1 that follows.
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (is_digit(p_, end_)) ++p_;
        } else {
            return fail_at(p_, "invalid number");
        }
        bool integral = true;
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_) return fail_end();
            if (!is_digit(p_, end_)) return fail_at(p_, "invalid number");
            while (is_digit(p_, end_)) ++p_;
            // A fraction or exponent makes the number a double even if its value is whole: 1.0 and
            // 1e2 are not stored as integers.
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
                // Non-negative integers are kept unsigned, which reaches 18446744073709551615; one
                // more than that no longer fits and becomes a double.
                std::uint64_t value;
                if (std::from_chars(start, p_, value).ec == std::errc()) {
                    out = value;
                    return true;
                }
            }
        }
        double value;
        const auto result = std::from_chars(start, p_, value);
        if (result.ec == std::errc() && result.ptr == p_ && std::isfinite(value)) {
            out = value;
            return true;
        }
        // Only the magnitude can be wrong here: the grammar has been checked above. Numbers too
        // small for a double read as zero, as other JSON readers do; too large ones are refused
        // rather than turned into infinity, which JSON cannot write back.
        if (result.ec == std::errc::result_out_of_range && decimal_exponent(start, p_) < 0) {
            out = negative ? -0.0 : 0.0;
            return true;
        }
        return fail_at(start, "number out of range");
    }

    // The power of ten of the first significant digit of a well-formed number; any negative
    // result means a magnitude below one.
    static long long decimal_exponent(const char* p, const char* end) {
        if (*p == '-') ++p;
        long long integer_digits = 0;
        long long leading_fraction_zeros = 0;
        bool significant = false;
        for (; p != end && *p >= '0' && *p <= '9'; ++p) {
            if (*p != '0') significant = true;
            // Leading zeros of the integer part are not counted, as they do not raise the
            // magnitude.
            if (significant) ++integer_digits;
        }
        if (p != end && *p == '.') {
            for (++p; p != end && *p >= '0' && *p <= '9'; ++p) {
                if (!significant && *p == '0') ++leading_fraction_zeros;
                if (*p != '0') significant = true;
            }
        }
        long long exponent = 0;
        if (p != end && (*p == 'e' || *p == 'E')) {
            ++p;
            const bool minus = *p == '-';
            if (*p == '+' || *p == '-') ++p;
            // Saturate: anything past a billion is far outside the range of a double anyway.
            for (; p != end && *p >= '0' && *p <= '9'; ++p) {
                if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
            }
            if (minus) exponent = -exponent;
        }
        if (!significant) return -1;  // zero written with a huge exponent is still zero
        const long long base = integer_digits > 0 ? integer_digits - 1 : -(leading_fraction_zeros + 1);
        return base + exponent;
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    // Changes during parsing: ContentsBuilt switches it off and back on around the contents of
    // deep containers.
    bool build_;
    const int build_depth_;
    const ReadOptions options_;
    // Kept as a member because fail_at takes a C string and the limit in the message depends on
    // the options.
    const std::string too_deep_;
    const char* error_at_ = nullptr;
    std::string error_;
};

// ---------------------------------------------------------------------------------------------
// Writing

const char* const invalid_utf8 = "the dashboard contains text that is not valid UTF-8";
const char* const too_deep = "the dashboard is nested deeper than 128 levels";

// Gathers small pieces into blocks for the sink; long runs of a string (the bulk of a data URL)
// go to the sink directly instead of through the block.
class Output {
public:
    // There is no flush on destruction: whoever uses an Output must call flush at the end, or the
    // last block is lost.
    explicit Output(TextSink& sink) : sink_(sink) { block_.reserve(block_size); }

    void put(char c) {
        block_ += c;
        if (block_.size() >= block_size) flush();
    }

    void put(std::string_view text) {
        if (text.size() >= direct_size) {
            // The waiting block goes out first, otherwise the long text would overtake what was
            // written before it.
            flush();
            sink_.write(text);
            return;
        }
        // A block can pass block_size by less than direct_size before it is flushed, as longer
        // pieces do not come this way.
        block_.append(text);
        if (block_.size() >= block_size) flush();
    }

    void flush() {
        if (block_.empty()) return;
        sink_.write(block_);
        block_.clear();
    }

private:
    static constexpr std::size_t block_size = 64 * 1024;
    static constexpr std::size_t direct_size = 16 * 1024;
    TextSink& sink_;
    std::string block_;
};

// Writes the quoted string, leaving valid multi-byte text unescaped. On invalid UTF-8 it returns
// false with the opening quote and the text so far already in `out`; the caller names the error.
bool put_escaped(Output& out, std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    out.put('"');
    for (;;) {
        const char* run = p;
        p = text_scan::skip_plain(p, end);
        if (p != run) out.put(std::string_view(run, static_cast<std::size_t>(p - run)));
        if (p == end) break;
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            const int length = text_scan::utf8_sequence_length(p, end);
            if (length == 0) return false;
            out.put(std::string_view(p, static_cast<std::size_t>(length)));
            p += length;
            continue;
        }
        switch (c) {
            case '"':
                out.put("\\\"");
                break;
            case '\\':
                out.put("\\\\");
                break;
            case '\b':
                out.put("\\b");
                break;
            case '\f':
                out.put("\\f");
                break;
            case '\n':
                out.put("\\n");
                break;
            case '\r':
                out.put("\\r");
                break;
            case '\t':
                out.put("\\t");
                break;
            default: {
                static constexpr char digits[] = "0123456789abcdef";
                const char escape[] = {'\\', 'u', '0', '0', digits[c >> 4], digits[c & 0xF]};
                out.put(std::string_view(escape, sizeof escape));
            }
        }
        ++p;
    }
    out.put('"');
    return true;
}

class Writer {
public:
    Writer(TextSink& sink, Layout layout) : out_(sink), pretty_(layout == Layout::pretty) {}

    // `depth` is the number of containers assumed around the value; it counts toward the limit and
    // sets the indentation. Pretty-printing [1] at depth 1 puts the 1 after four spaces and the
    // closing bracket after two.
    Status write(const json& value, int depth) {
        const bool written = write_value(value, depth);
        // Flushed even after a failure, so a sink may hold the beginning of a text whose write
        // failed.
        out_.flush();
        if (!written) return Status::fail(error_);
        return ok_status();
    }

    Status write_string(std::string_view text) {
        const bool written = put_escaped(out_, text);
        out_.flush();
        if (!written) return Status::fail(invalid_utf8);
        return ok_status();
    }

private:
    bool fail(const char* what) {
        error_ = what;
        return false;
    }

    void new_line(int depth) {
        if (!pretty_) return;
        out_.put('\n');
        for (int i = 0; i < depth; ++i) out_.put("  ");
    }

    bool write_value(const json& value, int depth) {
        switch (value.type()) {
            case json::value_t::null:
                out_.put("null");
                return true;
            case json::value_t::boolean:
                out_.put(value.get<bool>() ? "true" : "false");
                return true;
            case json::value_t::number_integer:
            case json::value_t::number_unsigned: {
                // The longest 64-bit integers take 20 characters, with the sign included, so
                // to_chars cannot run out of room.
                char digits[24];
                // Unsigned values need their own branch: read as signed, those above
                // 9223372036854775807 would come out negative.
                const auto result = value.is_number_unsigned()
                                        ? std::to_chars(digits, digits + sizeof digits, value.get<std::uint64_t>())
                                        : std::to_chars(digits, digits + sizeof digits, value.get<std::int64_t>());
                out_.put(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
                return true;
            }
            case json::value_t::string:
                return put_escaped(out_, value.get_ref<const std::string&>()) || fail(invalid_utf8);
            case json::value_t::array: {
                // Tested before the bracket is written and for empty containers too. max_depth
                // itself is still allowed.
                if (depth + 1 > max_depth) return fail(too_deep);
                const auto& elements = value.get_ref<const json::array_t&>();
                if (elements.empty()) {
                    out_.put("[]");
                    return true;
                }
                out_.put('[');
                bool first = true;
                for (const auto& element : elements) {
                    if (!first) out_.put(',');
                    first = false;
                    new_line(depth + 1);
                    if (!write_value(element, depth + 1)) return false;
                }
                new_line(depth);
                out_.put(']');
                return true;
            }
            case json::value_t::object: {
                if (depth + 1 > max_depth) return fail(too_deep);
                const auto& members = value.get_ref<const json::object_t&>();
                if (members.empty()) {
                    out_.put("{}");
                    return true;
                }
                out_.put('{');
                bool first = true;
                // Members come in the order of the library's map, sorted by key, not in the order
                // they were read.
                for (const auto& [key, member] : members) {
                    if (!first) out_.put(',');
                    first = false;
                    new_line(depth + 1);
                    if (!put_escaped(out_, key)) return fail(invalid_utf8);
                    out_.put(pretty_ ? ": " : ":");
                    if (!write_value(member, depth + 1)) return false;
                }
                new_line(depth);
                out_.put('}');
                return true;
            }
            // dump keeps the fraction of a whole double, so 1.0 reads back as a double, and it
            // writes NaN and infinities as null.
            default:
                // Floating-point numbers (and the library's own kinds, which no reader produces)
                // keep the library's shortest round-trip form.
                out_.put(value.dump());
                return true;
        }
    }

    Output out_;
    bool pretty_;
    std::string error_;
};

// Stands in for the real target in the measuring pass of append_measured and keeps nothing but the
// length.
class CountingSink final : public TextSink {
public:
    void write(std::string_view text) override { size += text.size(); }
    std::size_t size = 0;
};

class StringSink final : public TextSink {
public:
    explicit StringSink(std::string& out) : out_(out) {}
    void write(std::string_view text) override { out_.append(text); }

private:
    std::string& out_;
};

// Measures first, so that a long text lands in one buffer allocated once.
template <typename Produce>
Status append_measured(std::string& out, Produce produce) {
    CountingSink counter;
    // A value that cannot be written fails in this pass, before anything is added, so `out` is
    // left as it was.
    if (auto measured = produce(static_cast<TextSink&>(counter)); !measured) return measured;
    // Includes what `out` already holds, since the new text goes after it.
    reserve_large(out, out.size() + counter.size);
    StringSink sink(out);
    return produce(static_cast<TextSink&>(sink));
}

}  // namespace

Result<json> parse(std::string_view text) {
    return Parser(text, true).run();
}

Result<json> parse(std::string_view text, const ReadOptions& options) {
    return Parser(text, true, options).run();
}

// With a build depth of 1, `{"a":[1,2],"b":3}` gives an empty array for a and 3 for b. The skipped
// contents still have to be valid JSON.
Result<json> parse_outline(std::string_view text) {
    return Parser(text, true, ReadOptions{}, 1).run();
}

// Follows the default ReadOptions, like the parse overload without options, so both accept the
// same texts.
Status validate(std::string_view text) {
    auto parsed = Parser(text, false).run();
    if (!parsed) return Status::fail(parsed.error());
    return ok_status();
}

// The text reaches the sink in blocks as it is made, so on failure the sink may already have part
// of it; the append functions avoid this by measuring first.
Status write(TextSink& sink, const json& value, Layout layout, int depth) {
    return Writer(sink, layout).write(value, depth);
}

Status append(std::string& out, const json& value, Layout layout, int depth) {
    return append_measured(out, [&](TextSink& sink) { return write(sink, value, layout, depth); });
}

Result<std::string> write(const json& value, Layout layout) {
    std::string out;
    if (auto written = append(out, value, layout); !written) return Result<std::string>::fail(written.error());
    return Result<std::string>::ok(std::move(out));
}

Status write_string(TextSink& sink, std::string_view text) {
    // The layout has no effect on a single string.
    return Writer(sink, Layout::compact).write_string(text);
}

Status append_string(std::string& out, std::string_view text) {
    return append_measured(out, [&](TextSink& sink) { return write_string(sink, text); });
}

}  // namespace quenzar::json_text
