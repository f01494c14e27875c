/*
 * Checks the JSON reader and writer against exact values and texts. The reading tests cover strict
 * syntax, error positions, the depth limit, lone surrogates and outlines, and the two main tables
 * run validate beside parse, since both must accept the same texts and give the same messages. The
 * writing tests take the nlohmann library's dump as the reference layout and make sure that text
 * which isn't UTF-8, or nesting which parse would refuse, is not written. Reader and writer share
 * the limit max_depth, so what is written can be read back.
 */
#include "common/json_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quenzar::json_text {
namespace {

using nlohmann::json;
using namespace std::string_literals;

std::string nested_arrays(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// The innermost {} is a level itself, so the loop adds depth - 1 levels around it: depth 2 gives
// {"a":{}}. The depth must be at least 1, because depth - 1 becomes a string length and a negative
// one would turn into a huge count.
std::string nested_objects(int depth) {
    std::string text;
    for (int i = 1; i < depth; ++i) text += "{\"a\":";
    text += "{}";
    text += std::string(depth - 1, '}');
    return text;
}

struct ValidCase {
    const char* name;
    std::string text;
    json expected;
};

TEST(JsonTextParse, ReadsStrictJson) {
    // Numbers that don't fit are treated in three ways. One above the largest unsigned 64-bit
    // value becomes a double, and a number too small for a double becomes 0.0; one too large for a
    // double is an error, found in the table of errors below. The s suffix on the expected escapes
    // keeps the final NUL, which a plain literal would lose.
    const ValidCase cases[] = {
        {"whitespace around", " \t\r\n{\"b\": 1, \"a\": [true, false, null]}\r\n\t ",
         json::object({{"a", json::array({true, false, nullptr})}, {"b", 1}})},
        {"escapes", R"("\"\\\/\b\f\n\r\t\u00e8\u20AC\ud83d\ude00\u0000")",
         json("\"\\/\b\f\n\r\t\xC3\xA8\xE2\x82\xAC\xF0\x9F\x98\x80\0"s)},
        {"raw UTF-8", "\"Caff\xC3\xA8 \xE2\x82\xAC \xF0\x9F\x98\x80\"",
         json("Caff\xC3\xA8 \xE2\x82\xAC \xF0\x9F\x98\x80")},
        {"repeated key keeps the last", R"({"a":1,"a":2})", json::object({{"a", 2}})},
        {"largest unsigned", "18446744073709551615", json(18446744073709551615ULL)},
        {"smallest signed", "-9223372036854775808", json(INT64_MIN)},
        {"beyond 64 bits", "18446744073709551616", json(18446744073709551616.0)},
        {"fraction and exponent", "-1.5E+3", json(-1500.0)},
        {"tiny number reads as zero", "1e-400", json(0.0)},
        {"tiny number in long form", "0.000000001e-320", json(0.0)},
        {"DEL needs no escape", "\"\x7f\"", json("\x7f")},
        {"empty containers", R"([{},[],""])", json::array({json::object(), json::array(), ""})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parse(c.text);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(parsed.value(), c.expected);
        // The library compares numbers by value across its number types, so 0 would equal 0.0; the
        // type is therefore checked as well. This covers the outermost value only.
        EXPECT_EQ(parsed.value().type(), c.expected.type());
        EXPECT_TRUE(validate(c.text));
    }
}

struct ErrorCase {
    std::string text;
    std::string message;
};

TEST(JsonTextParse, NamesLineAndColumnOfEachProblem) {
    // Lines and columns count from 1, and the column is where reading could not go on. In the
    // third case the second line has two spaces, "a", a colon, a space and tru, which end at
    // column 10, so the missing e is reported at column 11. Errors about a whole unit point to its
    // start instead: the backslash of an unpaired surrogate, the first byte of a broken UTF-8
    // sequence, the first character of a number out of range.
    const ErrorCase cases[] = {
        {"", "unexpected end of input at line 1 column 1"},
        {"   \n  ", "unexpected end of input at line 2 column 3"},
        {"{\n  \"a\": tru\n}", "invalid literal at line 2 column 11"},
        {"[1,]", "expected a JSON value at line 1 column 4"},
        {"{\"a\":1,}", "expected a string key at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{} x", "trailing characters after the JSON value at line 1 column 4"},
        {"{}\n\n{}", "trailing characters after the JSON value at line 3 column 1"},
        {"// note\n{}", "expected a JSON value at line 1 column 1"},
        {"\xEF\xBB\xBF{}", "expected a JSON value at line 1 column 1"},
        {"NaN", "expected a JSON value at line 1 column 1"},
        {"[\"a\tb\"]", "control character in string at line 1 column 4"},
        {R"("\x")", "invalid escape at line 1 column 3"},
        {R"("\u12G4")", "invalid \\u escape at line 1 column 6"},
        {R"("\ud800")", "unpaired surrogate in \\u escape at line 1 column 2"},
        {R"("\ud800\u0041")", "unpaired surrogate in \\u escape at line 1 column 2"},
        {R"("\udc00")", "unpaired surrogate in \\u escape at line 1 column 2"},
        {"\"\xC3\x28\"", "invalid UTF-8 in string at line 1 column 2"},
        {"\"\xC0\xAF\"", "invalid UTF-8 in string at line 1 column 2"},
        {"\"\xED\xA0\x80\"", "invalid UTF-8 in string at line 1 column 2"},
        {"\"\xF4\x90\x80\x80\"", "invalid UTF-8 in string at line 1 column 2"},
        {"\"ab\xE2\x82", "invalid UTF-8 in string at line 1 column 4"},
        {"\"abc", "unexpected end of input at line 1 column 5"},
        {"01", "trailing characters after the JSON value at line 1 column 2"},
        {"1.", "unexpected end of input at line 1 column 3"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"-", "unexpected end of input at line 1 column 2"},
        {"-a", "invalid number at line 1 column 2"},
        {"+1", "expected a JSON value at line 1 column 1"},
        {"[1e400]", "number out of range at line 1 column 2"},
        {"-1e400", "number out of range at line 1 column 1"},
        {"[", "unexpected end of input at line 1 column 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse(c.text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), c.message);
        // validate has to fail with the same text and position as parse.
        auto checked = validate(c.text);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), c.message);
    }
}

TEST(JsonTextParse, AcceptsNestingUpTo128LevelsAndNoDeeper) {
    for (const auto& make : {nested_arrays, nested_objects}) {
        EXPECT_TRUE(parse(make(max_depth)));
        EXPECT_TRUE(validate(make(max_depth)));
        auto deeper = parse(make(max_depth + 1));
        ASSERT_FALSE(deeper);
        // Only the start of the message is compared, because the column depends on the shape. The
        // 129th bracket is at column 129, but an object level takes the five characters {"a": and
        // so the 129th brace is at 128 * 5 + 1 = 641.
        EXPECT_EQ(deeper.error().rfind("nesting deeper than 128 levels at line 1 column ", 0), 0u) << deeper.error();
    }
    EXPECT_EQ(parse(nested_arrays(max_depth + 1)).error(), "nesting deeper than 128 levels at line 1 column 129");
    // Far deeper input is refused without exhausting the stack.
    EXPECT_FALSE(parse(std::string(1'000'000, '[')));
}

TEST(JsonTextParse, ADepthLimitOfItsOwnCountsFromTheTop) {
    // The option replaces the default limit and isn't added to it: with 129, a text of 129 levels
    // passes and the 130th bracket is refused at column 130.
    const ReadOptions one_more{.depth_limit = max_depth + 1};
    EXPECT_TRUE(parse(nested_objects(max_depth + 1), one_more));
    EXPECT_EQ(parse(nested_arrays(max_depth + 2), one_more).error(),
              "nesting deeper than 129 levels at line 1 column 130");
}

struct SurrogateCase {
    const char* name;
    const char* text;
    const char* expected;  // nullptr: only checked for the replacement character
    // Just the case with a proper pair sets this to false; that text must be read with and without
    // the option.
    bool lone = true;      // the text holds a lone surrogate, refused without the option
};

TEST(JsonTextParse, LoneSurrogatesCanBeReadAsReplacementCharacters) {
    const ReadOptions replacing{.replace_lone_surrogates = true};
    const SurrogateCase cases[] = {
        {"high alone", R"("a\ud83db")", "a\uFFFDb"},
        {"low alone", R"("\ude00")", "\uFFFD"},
        {"high at the end", R"("x\ud83d")", "x\uFFFD"},
        {"high before another escape", R"("\ud83d\u0041")", "\uFFFDA"},
        {"two highs, the second paired", R"("\ud83d\ud83d\ude00")", "\uFFFD\U0001F600"},
        {"a pair stays a pair", R"("\ud83d\ude00")", "\U0001F600", false},
        {"in a key", R"({"\udc00": 1})", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parse(c.text, replacing);
        ASSERT_TRUE(parsed) << parsed.error();
        if (c.expected != nullptr) {
            EXPECT_EQ(parsed.value(), json(c.expected));
        } else {
            // The key is replaced too, so it is looked up under the replacement character.
            EXPECT_TRUE(parsed.value().contains("\uFFFD"));
        }
        // Without the option the same text is refused, as before.
        EXPECT_EQ(parse(c.text).has_value(), !c.lone) << c.text;
    }
    // The text still has to be complete.
    EXPECT_EQ(parse(R"("\ud83d)", replacing).error(), "unexpected end of input at line 1 column 8");
}

TEST(JsonTextParse, AnOutlineKeepsTheTopLevelAndEmptiesWhatIsInside) {
    // Arrays and objects directly inside the top level keep their kind but lose their content,
    // while simple values there stay as they are.
    auto outline = parse_outline(R"({"items": [{"id": "a"}, [1, 2]], "background": "b", "n": {"x": [3]}})");
    ASSERT_TRUE(outline) << outline.error();
    EXPECT_EQ(outline.value(), json::parse(R"({"items": [], "background": "b", "n": {}})"));
    EXPECT_EQ(parse_outline("[1, [2]]").value(), json::parse("[1, []]"));
    EXPECT_EQ(parse_outline("7").value(), json(7));
    // Everything inside is still checked.
    EXPECT_EQ(parse_outline(R"({"items": [{"id": 1,}]})").error(), "expected a string key at line 1 column 21");
    // Content left out of the outline still counts towards the depth: the object, its array and
    // 128 more levels make 130.
    EXPECT_FALSE(parse_outline("{\"a\": [" + nested_arrays(max_depth) + "]}"));
}

TEST(JsonTextWrite, MatchesTheLibraryLayoutExactly) {
    const json value = json::parse(R"({
        "zeta": [1, -2, 18446744073709551615, 1.5, -0.25, 1e300, true, false, null],
        "alpha": {"empty object": {}, "empty array": [], "nested": [[[]], [{}]]},
        "text": "quote \" backslash \\ slash / controls \b\f\n\r\t \u0001 \u001f del \u007f",
        "unicode": "Caffè € 😀",
        "": ""
    })");
    auto pretty = write(value, Layout::pretty);
    ASSERT_TRUE(pretty) << pretty.error();
    // The comparison is byte for byte, so indentation, key order, escapes and the form of numbers
    // all have to match the library's.
    EXPECT_EQ(pretty.value(), value.dump(2));
    auto compact = write(value, Layout::compact);
    ASSERT_TRUE(compact) << compact.error();
    EXPECT_EQ(compact.value(), value.dump());
    EXPECT_EQ(parse(pretty.value()).value(), value);
}

TEST(JsonTextWrite, LongStringsWithEscapesCrossBlockBoundaries) {
    // Runs longer and shorter than the writer's blocks, with escapes at uneven places.
    std::string text;
    // The runs are 0 to 96 characters long and end in turn with a quote, a two-byte letter or a
    // newline. 97 and 3 have no common factor, so over 5000 rounds each length meets each ending,
    // and the escapes fall at ever different offsets.
    for (int i = 0; i < 5000; ++i) {
        text += std::string(static_cast<std::size_t>(i % 97), 'x');
        text += (i % 3 == 0) ? "\"" : (i % 3 == 1) ? "\xC3\xA8" : "\n";
    }
    text += std::string(200'000, 'y');
    // The text is used as a value and as a key, so both ways of writing a string meet the long
    // runs.
    const json value = json::array({text, json::object({{text, text}})});
    EXPECT_EQ(write(value, Layout::pretty).value(), value.dump(2));
    // append adds to the string it is given, so what was there before must survive.
    std::string appended = "prefix:";
    ASSERT_TRUE(append(appended, value, Layout::compact));
    EXPECT_EQ(appended, "prefix:" + value.dump());
}

TEST(JsonTextWrite, RefusesTextThatIsNotUtf8) {
    const json bad_value = json::array({"ok", std::string("bad \xFF byte")});
    // A lead byte with no continuation, placed in a key: keys need the same check as values.
    const json bad_key = json::object({{std::string("k\xC3"), 1}});
    for (const auto& value : {bad_value, bad_key}) {
        auto written = write(value, Layout::pretty);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), "the dashboard contains text that is not valid UTF-8");
    }
    std::string out;
    // These three bytes would encode the surrogate U+D800, which UTF-8 doesn't allow although the
    // byte pattern looks regular.
    EXPECT_FALSE(append_string(out, "\xED\xA0\x80"));
}

TEST(JsonTextWrite, RefusesWhatCouldNotBeReadBack) {
    const json deepest = json::parse(nested_arrays(max_depth));
    EXPECT_TRUE(write(deepest, Layout::compact));
    // One level of nesting more, given as an enclosing level.
    std::string out;
    // The last argument counts levels that the caller has around this value. 128 levels of its own
    // and 1 outside make 129, one too many, although the value alone was accepted just above.
    auto written = append(out, deepest, Layout::compact, 1);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "the dashboard is nested deeper than 128 levels");
    json deeper = json::array();
    deeper.push_back(deepest);
    EXPECT_FALSE(write(deeper, Layout::pretty));
}

TEST(JsonTextWrite, StringLiteral) {
    std::string out = "=";
    ASSERT_TRUE(append_string(out, "a\"b\\c\x01\xC3\xA8"));
    EXPECT_EQ(out, "=\"a\\\"b\\\\c\\u0001\xC3\xA8\"");
}

}  // namespace
}  // namespace quenzar::json_text
