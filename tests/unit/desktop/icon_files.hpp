#pragma once

// Icon files of every kind an entry can name, and a renderer that draws them the way the program
// does: through IconPictures, which alone reads them.

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/application_list.hpp"
#include "desktop/icon_picture.hpp"

namespace quenzar::testing {

// Draws icons named by a file's path (GIO's text form of a file icon); names are not found.
class PictureFileIcons final : public IconRenderer {
public:
    std::optional<std::string> data_url(const std::string& icon) override {
        if (icon.empty() || icon.front() != '/') return std::nullopt;
        return pictures_.data_url_of_file(icon);
    }

private:
    IconPictures pictures_;
};

// A PNG file of `width` × `height` opaque pixels.
inline void write_png(const std::filesystem::path& path, int width, int height) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr) == TRUE;
    g_object_unref(pixbuf);
    if (!saved) throw std::runtime_error("cannot write " + path.string());
}

// A file of `size` bytes that takes no disk: all of it a hole.
inline void write_sparse(const std::filesystem::path& path, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, size) != 0) throw std::runtime_error("cannot make " + path.string());
    ::close(fd);
}

struct IconFiles {
    std::filesystem::path drawable;            // a 64 px PNG
    std::vector<std::filesystem::path> stuck;  // each would stall or exhaust a plain reader
};

// Makes the icon files in `folder`.
inline IconFiles make_icon_files(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    IconFiles files;
    files.drawable = folder / "drawn.png";
    write_png(files.drawable, 64, 64);
    const auto pipe = folder / "pipe.png";
    std::filesystem::remove(pipe);
    if (::mkfifo(pipe.c_str(), 0600) != 0) throw std::runtime_error("cannot make " + pipe.string());
    write_sparse(folder / "huge.png", off_t{3} << 30);
    files.stuck = {pipe, "/dev/zero", "/dev/null", "/dev/ptmx", folder / "huge.png"};
    return files;
}

}  // namespace quenzar::testing
