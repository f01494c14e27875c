#pragma once

// The dashboard's tiles as the desktop's search sees them: read from the saved file, matched the
// way the page's launcher matches them (names first, targets after, typos forgiven in names).

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "search/fuzzy_match.hpp"

namespace quenzar::search {

struct Tile {
    // What the desktop's search calls it: the record's id, or its place when it has none.
    std::string key;
    std::string kind;
    std::string title;
    std::string target;
    std::string icon;
    bool untrusted = false;
    std::vector<PreparedField> fields;
};

// What of a tile's target is searched: a document's last path component, anything else whole.
std::string searched_target(std::string_view kind, std::string_view target);

class TileIndex {
public:
    TileIndex() = default;
    // The tiles of a stored list of items (section headings and entries that are not records left out).
    explicit TileIndex(const nlohmann::json& items);

    // The tiles that fit `query`, best first, equal fits in grid order.
    std::vector<const Tile*> find(std::string_view query) const;
    const Tile* by_key(std::string_view key) const;
    std::size_t size() const { return tiles_.size(); }

private:
    std::vector<Tile> tiles_;
};

}  // namespace quenzar::search
