// Field paths, the Italian formats and the values read from small answers.

#include "widgets/widget_values.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "widgets/widget_engine.hpp"
#include "widgets/widget_spec.hpp"

namespace quenzar {
namespace {

using nlohmann::json;
using std::chrono::system_clock;

// 2026-12-18T12:00:00Z
const system_clock::time_point kNow = system_clock::time_point(std::chrono::seconds(1797595200));

// The date format shows local time, so the zone is pinned before the first test of the suite:
// 14:05Z is expected as "14:05" and would shift with the machine's own zone. The variable stays
// set for the rest of the process.
class WidgetValues : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("TZ", "UTC", 1); }
};

struct FormatCase {
    const char* answer;  // JSON
    // Also the name that error texts carry, as in "campo n non è un numero".
    const char* field;
    const char* format;
    // Multiplies the value before it is formatted: 0.125 with 100 gives "12,5 %", and 512500 with
    // 8 gives 4100000, shown as "4,1 Mbit/s".
    double scale;
    const char* expected;  // the text, or the error after "!"
};

// The twenty-digit integer is above the signed 64-bit range and has more digits than a double
// holds, so integers must be grouped without passing through either. Sizes step by 1000, not 1024.
// Durations show two units: 7500 s is 7200 + 300, "2 h 5 min", and 90000 s is 86400 + 3600, "1 g 1
// h". A date may be ISO text, seconds or milliseconds: 1797595200 and 1797595200000 name the same
// moment. Text made of digits counts as a number, but not with a leading space.
TEST_F(WidgetValues, FormatsTheItalianWay) {
    const FormatCase cases[] = {
        {R"({"n":1234})", "n", "number", 1, "1.234"},
        {R"({"n":-1234567})", "n", "number", 1, "-1.234.567"},
        {R"({"n":12345678901234567890})", "n", "number", 1, "12.345.678.901.234.567.890"},
        {R"({"n":1234.567})", "n", "number", 1, "1.234,57"},
        {R"({"n":"987654"})", "n", "number", 1, "987.654"},
        {R"({"n":1e300})", "n", "number", 1, "1e+300"},
        {R"({"n":3.14159})", "n", "float", 1, "3,14"},
        {R"({"n":2})", "n", "float", 1, "2,00"},
        {R"({"n":12.5})", "n", "percent", 1, "12,5 %"},
        {R"({"n":0.125})", "n", "percent", 100, "12,5 %"},
        {R"({"n":512})", "n", "bytes", 1, "512 B"},
        {R"({"n":3200000000})", "n", "bytes", 1, "3,2 GB"},
        {R"({"n":1000})", "n", "bytes", 1, "1 kB"},
        {R"({"n":4100000})", "n", "bitrate", 1, "4,1 Mbit/s"},
        {R"({"n":512500})", "n", "bitrate", 8, "4,1 Mbit/s"},
        {R"({"n":7500})", "n", "duration", 1, "2 h 5 min"},
        {R"({"n":65})", "n", "duration", 1, "1 min 5 s"},
        {R"({"n":90000})", "n", "duration", 1, "1 g 1 h"},
        {R"({"n":0})", "n", "duration", 1, "0 s"},
        {R"({"d":"2026-12-18T12:03:00Z"})", "d", "relativeDate", 1, "tra 3 minuti"},
        {R"({"d":"2026-12-18T11:59:00Z"})", "d", "relativeDate", 1, "1 minuto fa"},
        {R"({"d":1797595210})", "d", "relativeDate", 1, "adesso"},
        {R"({"d":1797595200000})", "d", "relativeDate", 1, "adesso"},
        {R"({"d":"2026-12-16T12:00:00Z"})", "d", "relativeDate", 1, "2 giorni fa"},
        {R"({"d":"2026-12-18T14:05:00Z"})", "d", "date", 1, "18/12/2026 14:05"},
        {R"({"t":"Salotto"})", "t", "text", 1, "Salotto"},
        {R"({"t":true})", "t", "text", 1, "sì"},
        {R"({"t":42})", "t", "text", 1, "42"},
        // Wrong types.
        {R"({"n":"molti"})", "n", "number", 1, "!campo n non è un numero"},
        {R"({"n":" 12"})", "n", "bytes", 1, "!campo n non è un numero"},
        {R"({"n":true})", "n", "percent", 1, "!campo n non è un numero"},
        {R"({"d":"ieri"})", "d", "date", 1, "!campo d non è una data"},
        {R"({"o":{"a":1}})", "o", "text", 1, "!campo o non è un valore semplice"},
        {R"({"o":null})", "o", "number", 1, "!campo o vuoto"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + " " + c.format);
        const json answer = json::parse(c.answer);
        auto path = parse_field_path(c.field);
        ASSERT_TRUE(path);
        const json* value = find_field(answer, path.value());
        // A member that is present but null is still found; it is format_value that answers
        // "vuoto" for it. Only an absent field gives nullptr.
        ASSERT_NE(value, nullptr);
        // The fixed kNow keeps the relative dates independent of the clock.
        auto text = format_value(*value, *value_format_named(c.format), c.scale, c.field, kNow);
        // No expected text may be empty, because front() needs a character to look at.
        const std::string expected = c.expected;
        if (expected.front() == '!') {
            ASSERT_FALSE(text);
            EXPECT_EQ(text.error(), expected.substr(1));
        } else {
            ASSERT_TRUE(text) << text.error();
            EXPECT_EQ(text.value(), expected);
        }
    }
}

// A step made of digits takes its meaning from the value it is applied to: in "data.items.1.7" the
// 1 indexes an array and the 7 names a member of the object found there. An index past the end, or
// a step into a plain number, finds nothing and is not an error.
TEST_F(WidgetValues, FindsDottedAndObjectPaths) {
    const json answer = json::parse(R"({"data":{"items":[{"name":"a"},{"name":"b","7":"seven"}],
        "stats":{"total":3}, "1": {"x": "member named 1"}}})");
    struct Case {
        // A path is a string or nested one-member objects, whose innermost value may be a dotted
        // string or an index.
        json field;
        json expected;  // null: absent
    };
    const Case cases[] = {
        {"data.stats.total", 3},
        {"data.items.1.name", "b"},
        {"data.items[1].name", "b"},
        {"data.items[0]", json{{"name", "a"}}},
        {"data.1.x", "member named 1"},
        {"data.items.1.7", "seven"},
        {json{{"data", "stats.total"}}, 3},
        {json{{"data", {{"items", 1}}}}, json{{"name", "b"}, {"7", "seven"}}},
        {json{{"data", {{"stats", "total"}}}}, 3},
        {"data.items.2.name", nullptr},
        {"data.stats.total.more", nullptr},
        {"data.missing", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field.dump());
        auto path = parse_field_path(c.field);
        ASSERT_TRUE(path) << path.error();
        const json* found = find_field(answer, path.value());
        if (c.expected.is_null()) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(*found, c.expected);
        }
    }
    // These are refused while the path is parsed, before there is an answer to search: empty
    // steps, an empty or unclosed bracket, an object with two members, a boolean step. A bare 3 is
    // refused too, although a number is accepted as the innermost value of an object.
    for (const json& bad : {json(""), json("a..b"), json("a["), json("a[]"), json(".a"), json{{"a", 1}, {"b", 2}},
                            json(3), json{{"a", true}}}) {
        EXPECT_FALSE(parse_field_path(bad)) << bad.dump();
    }
}

WidgetSpec custom(const char* mappings) {
    const json widget{{"type", "customapi"}, {"url", "http://127.0.0.1:1/x"}, {"mappings", json::parse(mappings)}};
    auto spec = widget_spec(widget, "http://127.0.0.1:1/", {});
    // EXPECT and not ASSERT, since ASSERT returns without a value and so compiles only in
    // functions returning void.
    EXPECT_TRUE(spec) << spec.error();
    return spec.value();
}

// One bad field empties its own value and leaves the other filled in; a bad status or an
// unreadable body empties both. The status is judged first: the 401 case carries a valid total
// that must not be shown. The object path of the second mapping is reported in dotted form,
// "data.ratio".
TEST_F(WidgetValues, ReadsAnswersAndSaysWhatIsWrong) {
    const WidgetSpec spec = custom(R"([{"field":"data.total","label":"Totale","format":"number","suffix":" q"},
                                       {"field":{"data":"ratio"},"label":"Quota","format":"percent","prefix":"~"}])");
    struct Case {
        int status;
        const char* body;
        json values;
        json error;
    };
    const Case cases[] = {
        {200, R"({"data":{"total":1234,"ratio":12.5}})", {"1.234 q", "~12,5 %"}, nullptr},
        {200, R"({"data":{"ratio":12.5}})", {nullptr, "~12,5 %"}, "Widget: campo data.total assente"},
        {200, R"({"data":{"total":"x","ratio":1}})", {nullptr, "~1 %"}, "Widget: campo data.total non è un numero"},
        {200, "<html>login</html>", {nullptr, nullptr}, "Widget: la risposta non è JSON"},
        {200, R"({"data":)", {nullptr, nullptr}, "Widget: la risposta non è JSON"},
        {401, R"({"data":{"total":1}})", {nullptr, nullptr}, "Widget: HTTP 401 — chiave non valida"},
        {403, "", {nullptr, nullptr}, "Widget: HTTP 403 — chiave non valida"},
        {500, "", {nullptr, nullptr}, "Widget: HTTP 500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        FetchOutcome outcome;
        outcome.status = c.status;
        outcome.body = c.body;
        const json result = widget_values(spec, outcome, kNow);
        // The size is asserted first because indexing a const json array past its end is
        // undefined.
        ASSERT_EQ(result["values"].size(), 2u);
        EXPECT_EQ(result["values"][0]["label"], "Totale");
        EXPECT_EQ(result["values"][0]["field"], "data.total");
        EXPECT_EQ(result["values"][1]["field"], "data.ratio");
        EXPECT_EQ(result["values"][0]["value"], c.values[0]);
        EXPECT_EQ(result["values"][1]["value"], c.values[1]);
        EXPECT_EQ(result["error"], c.error);
    }
    // A nesting far deeper than any answer is refused rather than read.
    FetchOutcome deep;
    deep.status = 200;
    // The brackets balance, so this is well-formed JSON and only a limit on depth can refuse it.
    deep.body = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(widget_values(spec, deep, kNow)["error"], "Widget: la risposta non è JSON");
}

}  // namespace
}  // namespace quenzar
