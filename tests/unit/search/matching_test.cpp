// The desktop search's matching against the table the page's launcher is checked with
// (ui/src/launcher-matching.test.js): the same queries find the same tiles in the same order.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "search/tile_index.hpp"

namespace quenzar::search {
namespace {

nlohmann::json shared_table() {
    std::ifstream file(QUENZAR_FIXTURES_DIR "/search/launcher-matching.json");
    return nlohmann::json::parse(file);
}

// The table names a tile by its id, or "#<place>" when it has none of its own.
std::string table_name(const std::string& key) {
    return key.starts_with("tile:") ? key.substr(5) : key.substr(4);
}

struct MatchingCase {
    std::string query;
    std::vector<std::string> found;
    std::string why;
};

void PrintTo(const MatchingCase& c, std::ostream* out) {
    *out << '"' << c.query << '"';
}

class SharedMatching : public ::testing::TestWithParam<MatchingCase> {};

TEST_P(SharedMatching, FindsWhatTheLauncherFinds) {
    static const TileIndex index(shared_table()["items"]);
    std::vector<std::string> found;
    for (const Tile* tile : index.find(GetParam().query)) found.push_back(table_name(tile->key));
    EXPECT_EQ(found, GetParam().found) << GetParam().why;
}

std::vector<MatchingCase> cases() {
    std::vector<MatchingCase> list;
    const nlohmann::json table = shared_table();
    for (const auto& entry : table["cases"])
        list.push_back({entry["query"], entry["found"].get<std::vector<std::string>>(), entry["why"]});
    return list;
}

INSTANTIATE_TEST_SUITE_P(Table, SharedMatching, ::testing::ValuesIn(cases()));

TEST(Fold, DropsAccentsAndCase) {
    EXPECT_EQ(fold("ÉDITEUR Perché"), U"editeur perche");
    EXPECT_EQ(fold("\xff\xfe"), U"");  // not UTF-8: nothing to match
}

TEST(PrefixDistance, CountsEditsToABeginning) {
    struct Case {
        std::u32string query, word;
        int limit, distance;
    };
    for (const auto& c : std::vector<Case>{{U"nextclod", U"nextcloud", 2, 1},
                                           {U"jelyf", U"jellyfin", 1, 1},
                                           {U"hte", U"the", 1, 1},
                                           {U"abcd", U"wxyz", 1, 2},
                                           {U"next", U"nextcloud", 0, 0}})
        EXPECT_EQ(prefix_distance(c.query, c.word, c.limit), c.distance) << std::string(c.query.begin(), c.query.end());
}

}  // namespace
}  // namespace quenzar::search
