#pragma once

// What the desktop's search asks of the dashboard, independent of the D-Bus interface that asks:
// the results for some words, what to show for each, and what to do when one is chosen. The tiles
// come from dashboard.json as saved, read again only when the file changed.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/translation.hpp"
#include "search/tile_index.hpp"
#include "store/dashboard_store.hpp"
#include "store/file_stamp.hpp"

namespace quenzar::search {

// The result that opens the window with the launcher holding the query; always the last one.
inline constexpr const char* open_window_title = translatable("Apri Quenzar");
inline constexpr std::string_view open_window_prefix = "open:";
inline constexpr std::string_view answer_prefix = "calc:";

struct SearchActions {
    // Opens a tile as a click on it would.
    std::function<void(const Tile&)> open_tile;
    // Shows the window with the launcher holding `query` (empty: just the window).
    std::function<void(const std::string& query, std::uint32_t timestamp)> open_window;
    // The answer to a query that reads as a sum or a conversion, or nothing.
    std::function<std::optional<std::string>(const std::string& query)> calculate;
};

struct ResultMeta {
    std::string id;
    std::string name;
    std::string description;
    // What the tile shows, as a desktop icon: a theme icon name, a file, or an image's bytes.
    std::string icon_name;
    std::string icon_file;
    std::string icon_bytes;
};

// The most tiles one query answers with: the desktop's search shows a handful.
inline constexpr std::size_t result_limit = 20;

class SearchService {
public:
    SearchService(DataDirectory data_directory, SearchActions actions);

    // The words of a query as one text, as the launcher would hold it.
    static std::string query_of(const std::vector<std::string>& terms);

    // Result ids, best first: the answer of a sum, the tiles that fit, then "Apri Quenzar".
    std::vector<std::string> results(const std::string& query);
    std::vector<ResultMeta> metas(const std::vector<std::string>& ids);
    void activate(const std::string& id, const std::string& query, std::uint32_t timestamp);

    // The tiles as last read (read now when the file changed).
    const TileIndex& tiles();

private:
    DataDirectory data_directory_;
    SearchActions actions_;
    TileIndex index_;
    std::optional<FileStamp> stamp_;
    bool loaded_ = false;
};

}  // namespace quenzar::search
