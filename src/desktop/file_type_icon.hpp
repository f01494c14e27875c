#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "desktop/application_list.hpp"

namespace quenzar {

inline constexpr const char* not_file_or_folder_text = "Il percorso non è un file né una cartella";
inline constexpr const char* no_file_type_icon_text = "Nessuna icona per questo tipo di file";

// The icon a document or folder tile shows: the icon theme's picture of the path's type, as a
// data URL. The type comes from the path's status and name only (GIO's content type guessed from
// the name, "inode/directory" for a folder), so nothing is opened or read: a FIFO, a device or a
// slow file costs one stat. Pictures are drawn once per type. Use on one thread.
class FileTypeIcons {
public:
    explicit FileTypeIcons(IconRendererFactory icons);

    // Fails with the system's text when the path cannot be examined, on a path that is not
    // absolute, on anything but a regular file or a folder, and when the theme has no picture.
    Result<std::string> icon_for(std::string_view path);

    // The content type the icon of `path` is drawn for, without looking at the file.
    static std::string content_type_of_name(const std::string& path);

private:
    IconRendererFactory make_renderer_;
    std::unique_ptr<IconRenderer> renderer_;
    std::map<std::string, std::optional<std::string>> drawn_;
};

}  // namespace quenzar
