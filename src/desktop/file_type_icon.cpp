/*
 * Turns an absolute path into the data URL of the icon for its type. One stat tells a folder from
 * a regular file, the type comes from that or from the name, and the type is the key into drawn_,
 * so two .pdf files share one drawing. Only a type not met before reaches GIO's icon lookup and
 * the renderer. The outcome is kept even when there is no picture, so that type is not tried
 * again.
 */
#include "desktop/file_type_icon.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <utility>

#include "common/system_error.hpp"

namespace quenzar {

namespace {

constexpr const char* kFolderType = "inode/directory";

}  // namespace

FileTypeIcons::FileTypeIcons(IconRendererFactory icons) : make_renderer_(std::move(icons)) {}

std::string FileTypeIcons::content_type_of_name(const std::string& path) {
    g_autofree gchar* name = g_path_get_basename(path.c_str());
    // The name alone: no data, so GIO never reads the file.
    g_autofree gchar* type = g_content_type_guess(name, nullptr, 0, nullptr);
    return type != nullptr ? type : "application/octet-stream";
}

Result<std::string> FileTypeIcons::icon_for(std::string_view path_view) {
    const std::string path(path_view);
    // An embedded NUL would make stat examine a shorter path than the one given.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
        return Result<std::string>::fail(system_error_text(EINVAL));
    }
    struct stat status {};
    // stat follows links: a link to a folder counts as a folder, and a dangling one fails here.
    if (::stat(path.c_str(), &status) != 0) return Result<std::string>::fail(system_error_text(errno));
    if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode)) {
        return Result<std::string>::fail(not_file_or_folder_text);
    }
    const std::string type = S_ISDIR(status.st_mode) ? kFolderType : content_type_of_name(path);

    auto found = drawn_.find(type);
    if (found == drawn_.end()) {
        std::optional<std::string> url;
        // Made when the first type has to be drawn, then kept for the later ones.
        if (!renderer_ && make_renderer_) renderer_ = make_renderer_();
        if (renderer_) {
            // A folder is drawn as the theme's folder, as file managers draw it.
            const char* folder_names[] = {"folder", "inode-directory", nullptr};
            GIcon* icon = type == kFolderType ? g_themed_icon_new_from_names(const_cast<char**>(folder_names), -1)
                                              : g_content_type_get_icon(type.c_str());
            g_autofree gchar* text = icon != nullptr ? g_icon_to_string(icon) : nullptr;
            if (icon != nullptr) g_object_unref(icon);
            try {
                if (text != nullptr) url = renderer_->data_url(text);
            } catch (const std::exception&) {
                // A picture that cannot be drawn is no picture.
            }
        }
        found = drawn_.emplace(type, std::move(url)).first;
    }
    if (!found->second) return Result<std::string>::fail(no_file_type_icon_text);
    return Result<std::string>::ok(*found->second);
}

}  // namespace quenzar
