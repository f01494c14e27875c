/*
 * Checks pack_long_strings, which takes long strings out of a JSON reply and leaves references in
 * their place. The first test packs sample replies, counts the characters moved and undoes the
 * packing with unpack, which has to give the same value as parsing the original text. The second
 * covers replies that must not be packed, for which the function returns no value.
 */
#include "common/reply_packing.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace quenzar {
namespace {

using nlohmann::json;

// What the page bridge does with a packed reply: the JSON after the moved strings, each
// "\u0000<offset>,<length>" value replaced by its slice.
json unpack(const std::string& packed) {
    // The layout is p, the total length of the moved strings, a colon, the strings with nothing
    // between them, then the JSON. Offsets count from just after the colon, so end marks both the
    // last moved byte and the start of the JSON.
    EXPECT_EQ(packed.front(), 'p');
    const std::size_t colon = packed.find(':');
    const std::size_t start = colon + 1;
    const std::size_t end = start + std::stoul(packed.substr(1, colon - 1));
    json value = json::parse(packed.substr(end));
    // A lambda can't call itself by name, so it gets itself as an argument to go down into arrays
    // and objects.
    const auto restore = [&](auto& self, json& node) -> void {
        if (node.is_string()) {
            const std::string& text = node.get_ref<const std::string&>();
            if (text.empty() || text[0] != '\0') return;
            const std::size_t comma = text.find(',');
            const std::size_t at = start + std::stoul(text.substr(1, comma - 1));
            const std::size_t length = std::stoul(text.substr(comma + 1));
            EXPECT_LE(at + length, end);
            // The assignment destroys the string that text refers to, so the offset and length are
            // worked out before it.
            node = packed.substr(at, length);
        } else if (node.is_structured()) {
            for (auto& child : node) self(self, child);
        }
    };
    restore(restore, value);
    return value;
}

TEST(ReplyPacking, LongStringsMoveAndComeBackTheSame) {
    const std::string icon = "data:image/png;base64," + std::string(300, 'A') + "+/=";
    const std::string long_key(40, 'k');
    struct Case {
        const char* what;
        std::string json;
        std::size_t moved;  // characters of strings that leave the JSON
    } cases[] = {
        {"a list of applications",
         R"([{"id":"a.desktop","name":"Àbaco","icon":")" + icon + R"("},{"id":"b.desktop","name":"B","icon":null},)" +
             R"({"id":"c.desktop","name":"C","icon":")" + icon + "x\"}]",
         2 * icon.size() + 1},
        {"a bare string", '"' + icon + '"', icon.size()},
        {"keys stay, values move", R"({")" + long_key + R"(":")" + long_key + R"("})", long_key.size()},
        {"escaped or non-ASCII strings stay",
         R"({"a":")" + icon + R"(\"quoted\"","b":")" + icon + R"(è","c":")" + icon + "\"}", icon.size()},
        {"a quote escaped at the end of a string", R"(["\\\"", ")" + icon + R"(", "x\\"])", icon.size()},
        {"strings exactly at the limit move, one shorter stays",
         R"([")" + std::string(40, 'x') + R"(",")" + std::string(39, 'y') + R"("])", 40},
    };
    // With a limit of 40, a string of 40 characters moves and one of 39 stays. In the first case
    // the icon moves twice, the second time with an x added, hence 2 * icon.size() + 1.
    for (const auto& [what, text, moved] : cases) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(json::accept(text));
        const auto packed = pack_long_strings(text, 40);
        ASSERT_TRUE(packed.has_value());
        // stoul stops at the colon, so this reads just the length after the p.
        EXPECT_EQ(std::stoul(packed->substr(1)), moved);
        EXPECT_EQ(unpack(*packed), json::parse(text));
    }
}

TEST(ReplyPacking, RepliesWithNothingToMoveOrThatCouldBeMisreadStayPlain) {
    const std::string long_text(100, 'z');
    // The third text has a string of 100 characters that could move, but another value already
    // begins with a NUL, so the whole reply stays plain.
    for (const std::string& text : {
             std::string(R"({"short":"text","n":[1,2,3]})"),
             std::string("null"),
             // Would read as a moved string in the page.
             R"([")" + long_text + R"(","\u0000,1"])",
             std::string(R"(["\u00001,2"])"),
         }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(pack_long_strings(text, 40).has_value());
    }
}

}  // namespace
}  // namespace quenzar
