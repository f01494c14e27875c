/*
 * Reads the stored items once into tiles whose searchable fields are already prepared, so a search
 * only has to prepare its query and score each tile. Tiles keep the order of the file. Pointers
 * handed out by the lookups lead into the index's own vector and end with it or with its
 * replacement.
 */
#include "search/tile_index.hpp"

#include <algorithm>
#include <unordered_set>

namespace quenzar::search {

namespace {

// A missing field and one of another type both read as empty, so an odd record does not throw.
std::string text_of(const nlohmann::json& record, const char* field) {
    const auto found = record.find(field);
    return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

// For a document "/home/a/Docs/" gives "Docs"; "/" alone gives an empty text.
std::string searched_target(std::string_view kind, std::string_view target) {
    if (kind != "document") return std::string(target);
    while (!target.empty() && target.back() == '/') target.remove_suffix(1);
    const auto slash = target.rfind('/');
    return std::string(slash == std::string_view::npos ? target : target.substr(slash + 1));
}

TileIndex::TileIndex(const nlohmann::json& items) {
    if (!items.is_array()) return;
    std::unordered_set<std::string> taken;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& record = items[i];
        if (!record.is_object()) continue;
        Tile tile;
        tile.kind = text_of(record, "kind");
        if (tile.kind == "section") continue;
        // The place counts skipped entries too: a fourth record without id is "tile#3", even after
        // a section. The different separators keep it apart from an id "3", which is "tile:3".
        const std::string id = text_of(record, "id");
        // A missing or repeated id is replaced by the page; its place names it here.
        tile.key = !id.empty() && taken.insert(id).second ? "tile:" + id : "tile#" + std::to_string(i);
        tile.title = text_of(record, "title");
        tile.target = text_of(record, "target");
        tile.icon = text_of(record, "icon");
        const auto untrusted = record.find("untrusted");
        tile.untrusted = untrusted != record.end() && untrusted->is_boolean() && untrusted->get<bool>();
        tile.fields = {prepare_field(tile.title), prepare_field(searched_target(tile.kind, tile.target))};
        tiles_.push_back(std::move(tile));
    }
}

std::vector<const Tile*> TileIndex::find(std::string_view text) const {
    const PreparedQuery query = prepare_query(text);
    if (query.empty()) return {};
    std::vector<std::pair<double, const Tile*>> found;
    for (const auto& tile : tiles_) {
        const double fit = score(query, tile.fields, 1);
        if (fit > 0) found.emplace_back(fit, &tile);
    }
    // The sort must be stable, or tiles with equal scores could change places.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<const Tile*> tiles;
    tiles.reserve(found.size());
    for (const auto& hit : found) tiles.push_back(hit.second);
    return tiles;
}

const Tile* TileIndex::by_key(std::string_view key) const {
    for (const auto& tile : tiles_)
        if (tile.key == key) return &tile;
    return nullptr;
}

}  // namespace quenzar::search
