#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "assets/asset_table.hpp"

namespace quenzar::assets {

struct ServedAsset {
    std::string key;           // the table entry that answered, e.g. "/index.html"
    std::string content_type;  // e.g. "text/html"
    std::string bytes;
};

// Percent-decodes a request path as UTF-8; invalid escapes stay as they are and byte
// sequences that are not UTF-8 become U+FFFD.
std::string decode_request_path(std::string_view path);

// The content type: by file signature, unless the path ends in ".svg" or the signature says
// nothing (or plain text), in which case by the path's extension.
std::string content_type_for(std::string_view path, std::string_view bytes);

// Answers one page request from the table: the file itself, its ".html" or "/index.html"
// variant, or the page document. Nothing only when the table has no "/index.html".
std::optional<ServedAsset> serve(const AssetTable& table, std::string_view request_path);

}  // namespace quenzar::assets
