#pragma once

#include <string_view>

#include "assets/asset_table.hpp"

namespace quenzar {

struct Identity {
    std::string_view product_name;
    std::string_view version;  // "major.minor.patch"
    std::string_view identifier;
    std::string_view package_name;
    std::string_view description;
};

struct WindowSettings {
    std::string_view label;
    std::string_view url;  // a path into the embedded asset set
    std::string_view title;
    int width, height;
    int min_width, min_height;
    bool center, resizable, decorations;
};

// The build-time bundle the shell is given once at start-up.
struct AppContext {
    Identity identity;
    WindowSettings window;
    std::string_view content_security_policy;
    const assets::AssetTable* assets;
};

}  // namespace quenzar
