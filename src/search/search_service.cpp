/*
 * Turns the words of a desktop search into result ids, ids into what is shown for them, and a
 * chosen id into an action. The id alone links the three steps: "open:" and "calc:" carry their
 * text behind the prefix, and other ids are looked up as tile keys, so metas and activate work
 * without a results call before them. Tiles come from an index kept in memory and rebuilt when the
 * file's stamp differs, which ends the life of Tile pointers taken earlier.
 */
#include "search/search_service.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>

#include "common/glib_ptr.hpp"

namespace quenzar::search {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The first name of a theme icon, or the file of a file icon.
void describe_icon(GIcon* icon, ResultMeta& meta) {
    // An entry may have no icon; meta then stays as it was, and the caller's fallback name
    // applies.
    if (icon == nullptr) return;
    if (G_IS_THEMED_ICON(icon)) {
        const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
        if (names != nullptr && names[0] != nullptr) meta.icon_name = names[0];
    } else if (G_IS_FILE_ICON(icon)) {
        GCharPtr path(g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon))));
        // A file with no local path gives null here, which leaves the icon unset.
        if (path) meta.icon_file = path.get();
    }
}

// A target without slash or space is tried as a desktop id, so "firefox" is looked up as
// "firefox.desktop". An absolute path to a .desktop file is read directly. Other targets, such as
// a command with arguments, get the generic icon, as does an entry that cannot be loaded.
void application_icon(const Tile& tile, ResultMeta& meta) {
    std::string id = tile.target;
    if (id.find('/') == std::string::npos && id.find(' ') == std::string::npos) {
        if (!id.ends_with(".desktop")) id += ".desktop";
        GObjectPtr<GDesktopAppInfo> entry(g_desktop_app_info_new(id.c_str()));
        if (entry) describe_icon(g_app_info_get_icon(G_APP_INFO(entry.get())), meta);
    } else if (id.ends_with(".desktop") && id.starts_with("/")) {
        GObjectPtr<GDesktopAppInfo> entry(g_desktop_app_info_new_from_filename(id.c_str()));
        if (entry) describe_icon(g_app_info_get_icon(G_APP_INFO(entry.get())), meta);
    }
    if (meta.icon_name.empty() && meta.icon_file.empty()) meta.icon_name = "application-x-executable";
}

void document_icon(const Tile& tile, ResultMeta& meta) {
    // The trailing slash is tested first: it marks a folder without touching the disk, even one
    // that is not there now.
    if (tile.target.ends_with("/") || g_file_test(tile.target.c_str(), G_FILE_TEST_IS_DIR)) {
        meta.icon_name = "folder";
        return;
    }
    gboolean uncertain = FALSE;
    // With no data passed, the type is guessed from the name alone, so the file is not opened.
    GCharPtr type(g_content_type_guess(tile.target.c_str(), nullptr, 0, &uncertain));
    // This icon belongs to the caller and must be released, while g_app_info_get_icon above only
    // lends one.
    GObjectPtr<GIcon> icon(g_content_type_get_icon(type.get()));
    describe_icon(icon.get(), meta);
    if (meta.icon_name.empty()) meta.icon_name = "text-x-generic";
}

// A picture the tile carries as a data: address (a site's icon, a chosen image).
bool picture_icon(const Tile& tile, ResultMeta& meta) {
    if (!starts_with(tile.icon, "data:")) return false;
    // In "data:image/png;base64,AAAA" the part before the comma must name base64, and decoding
    // starts just after the comma.
    const auto comma = tile.icon.find(',');
    if (comma == std::string::npos || tile.icon.substr(0, comma).find(";base64") == std::string::npos) return false;
    gsize size = 0;
    std::unique_ptr<guchar, decltype(&g_free)> bytes(g_base64_decode(tile.icon.c_str() + comma + 1, &size), g_free);
    if (size == 0) return false;
    // The length is passed because image bytes may contain zeros, which would end a C string
    // early.
    meta.icon_bytes.assign(reinterpret_cast<const char*>(bytes.get()), size);
    return true;
}

// The icon name or file is filled in even when picture_icon has decoded a picture, so a result can
// carry both.
ResultMeta meta_of(const Tile& tile) {
    ResultMeta meta;
    meta.id = tile.key;
    meta.name = tile.title.empty() ? tile.target : tile.title;
    meta.description = tile.target;
    picture_icon(tile, meta);
    if (tile.kind == "url") {
        meta.icon_name = "web-browser";
    } else if (tile.kind == "document") {
        document_icon(tile, meta);
    } else {
        application_icon(tile, meta);
    }
    return meta;
}

}  // namespace

SearchService::SearchService(DataDirectory data_directory, SearchActions actions)
    : data_directory_(std::move(data_directory)), actions_(std::move(actions)) {}

// Joins the terms with a space: {"12", "*", "3"} becomes "12 * 3", which calculate can then
// receive as one expression.
std::string SearchService::query_of(const std::vector<std::string>& terms) {
    std::string query;
    for (const auto& term : terms) {
        if (!query.empty()) query += ' ';
        query += term;
    }
    return query;
}

const TileIndex& SearchService::tiles() {
    auto path = data_path(data_directory_);
    std::optional<FileStamp> stamp;
    // The stamp is taken before the file is read. If the file is saved in between, the older stamp
    // is kept with the newer tiles and the next call reads again; the other order could keep old
    // tiles under a new stamp.
    if (path) stamp = stamp_of(path.value());
    if (loaded_ && stamp && stamp_ && *stamp == *stamp_) return index_;
    auto dashboard = load_dashboard(data_directory_);
    // A file that cannot be read now answers with nothing, and is tried again next time.
    index_ = dashboard ? TileIndex(dashboard.value().items) : TileIndex();
    // Without a stamp the comparison above cannot succeed, which is what brings the next attempt.
    stamp_ = dashboard ? stamp : std::nullopt;
    loaded_ = true;
    return index_;
}

std::vector<std::string> SearchService::results(const std::string& query) {
    std::vector<std::string> ids;
    // A query with nothing to match gives no rows at all, not even the one that opens the window.
    if (prepare_query(query).empty()) return ids;
    if (actions_.calculate) {
        if (auto answer = actions_.calculate(query)) ids.push_back(std::string(answer_prefix) + query);
    }
    for (const Tile* tile : tiles().find(query)) {
        // The answer counts towards the limit and the window row, added after the loop, does not:
        // with an answer there are at most 19 tiles and 21 ids in all.
        if (ids.size() >= result_limit) break;
        ids.push_back(tile->key);
    }
    ids.push_back(std::string(open_window_prefix) + query);
    return ids;
}

// Ids that no longer lead to an answer or a tile are left out, so the list can be shorter than
// `ids`; pair entries by id, not by position.
std::vector<ResultMeta> SearchService::metas(const std::vector<std::string>& ids) {
    std::vector<ResultMeta> metas;
    for (const auto& id : ids) {
        if (starts_with(id, open_window_prefix)) {
            metas.push_back({.id = id,
                             .name = tr(open_window_title),
                             .description = tr("Cerca «{}» nella dashboard", id.substr(open_window_prefix.size())),
                             .icon_name = "it.quenzardashboard.app",
                             .icon_file = {},
                             .icon_bytes = {}});
        } else if (starts_with(id, answer_prefix)) {
            // The answer is worked out again from the id, since results stores nothing: "calc:2+2"
            // yields "2+2".
            const std::string expression = id.substr(answer_prefix.size());
            auto answer = actions_.calculate ? actions_.calculate(expression) : std::nullopt;
            if (!answer) continue;
            metas.push_back({.id = id,
                             .name = *answer,
                             .description = expression,
                             .icon_name = "accessories-calculator",
                             .icon_file = {},
                             .icon_bytes = {}});
        } else if (const Tile* tile = tiles().by_key(id)) {
            metas.push_back(meta_of(*tile));
        }
    }
    return metas;
}

// Unlike calculate, open_window and open_tile are called without a check and must be set.
void SearchService::activate(const std::string& id, const std::string& query, std::uint32_t timestamp) {
    if (starts_with(id, open_window_prefix)) {
        actions_.open_window(id.substr(open_window_prefix.size()), timestamp);
    } else if (starts_with(id, answer_prefix)) {
        // The launcher shows the answer again, where Enter copies it.
        actions_.open_window(id.substr(answer_prefix.size()), timestamp);
    } else if (const Tile* tile = tiles().by_key(id)) {
        // A program the user did not add himself starts only after his word, which the window asks for.
        const bool starts_program = tile->kind != "url" && tile->kind != "document";
        // Any kind other than "url" and "document" counts as a program here, an empty or unknown
        // one included.
        if (tile->untrusted && starts_program) {
            actions_.open_window(tile->title, timestamp);
        } else {
            actions_.open_tile(*tile);
        }
    } else {
        // The tile may have gone from the file since the search; the window then opens with the
        // words typed.
        actions_.open_window(query, timestamp);
    }
}

}  // namespace quenzar::search
