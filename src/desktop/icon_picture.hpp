#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/png_encoder.hpp"

typedef struct _GdkPixbuf GdkPixbuf;

namespace quenzar {

// Icons are drawn this many pixels square.
inline constexpr int icon_size = 64;
// The most an icon's picture file may hold before it is read: theme icons are kilobytes, the
// largest drawings of an application a megabyte or two.
inline constexpr std::uint64_t icon_file_limit = 8 * 1024 * 1024;

// Draws icons as the data URLs of icon_size PNG pictures the page shows. One per thread.
class IconPictures {
public:
    // The picture in `file` (PNG, SVG or any other format gdk-pixbuf reads) scaled to fit
    // icon_size, keeping its proportions; a PNG file of that very size is used as it is. Nothing
    // when `file` is not a regular file of at most icon_file_limit bytes (a pipe or a device is
    // never opened for reading, so nothing waits) or holds no picture.
    std::optional<std::string> data_url_of_file(const std::string& file);

    // A picture already decoded; nothing unless it has 8 bits per sample.
    std::optional<std::string> data_url_of_pixbuf(GdkPixbuf* pixbuf);

private:
    PngEncoder png_;
};

}  // namespace quenzar
