// Application icons from the desktop's icon theme, as data URLs of 64 px PNG pictures.

#include <gtk/gtk.h>

#include <string_view>

#include "common/glib_ptr.hpp"
#include "desktop/icon_picture.hpp"
#include "shell/desktop_services.hpp"

namespace quenzar {

namespace {

class ThemeIconRenderer final : public IconRenderer {
public:
    explicit ThemeIconRenderer(const char* theme_name) : theme_(gtk_icon_theme_new()) {
        // A theme of its own, never shared with the main thread: GTK's default theme is not
        // safe to use from another thread.
        if (theme_name != nullptr && theme_name[0] != '\0') gtk_icon_theme_set_custom_theme(theme_.get(), theme_name);
    }

    std::optional<std::string> data_url(const std::string& text) override {
        GObjectPtr<GIcon> icon(g_icon_new_for_string(text.c_str(), nullptr));
        if (icon == nullptr) return std::nullopt;
        GObjectPtr<GtkIconInfo> info(
            gtk_icon_theme_lookup_by_gicon(theme_.get(), icon.get(), icon_size, GTK_ICON_LOOKUP_FORCE_SIZE));
        if (info == nullptr) return std::nullopt;
        // A file (a theme's, or the one an entry names by its path) is read only by the pictures'
        // reader, never by GTK: an entry may name a pipe or a device, which would stall the thread.
        if (const char* file = gtk_icon_info_get_filename(info.get())) return pictures_.data_url_of_file(file);
        // No file: one of GTK's own built-in icons. Anything else that would be loaded from
        // elsewhere (a file icon whose file has no local path) is not drawn.
        if (G_IS_FILE_ICON(icon.get())) return std::nullopt;
        GObjectPtr<GdkPixbuf> pixbuf(gtk_icon_info_load_icon(info.get(), nullptr));
        return pictures_.data_url_of_pixbuf(pixbuf.get());
    }

    void prepare() override {
        // Reads the theme's folders.
        GObjectPtr<GtkIconInfo> info(gtk_icon_theme_lookup_icon(theme_.get(), "application-x-executable", icon_size,
                                                                GTK_ICON_LOOKUP_FORCE_SIZE));
        // Starts the SVG loader, whose first picture costs tens of times a later one.
        constexpr std::string_view kDot = R"(<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"/>)";
        GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("svg", nullptr));
        if (loader == nullptr) return;
        gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(kDot.data()), kDot.size(), nullptr);
        gdk_pixbuf_loader_close(loader.get(), nullptr);
    }

private:
    GObjectPtr<GtkIconTheme> theme_;
    IconPictures pictures_;
};

}  // namespace

std::string current_icon_theme() {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) return {};
    gchar* name = nullptr;
    g_object_get(settings, "gtk-icon-theme-name", &name, nullptr);
    const GCharPtr owned(name);
    return name != nullptr ? name : "";
}

std::unique_ptr<IconRenderer> make_theme_icon_renderer() {
    return std::make_unique<ThemeIconRenderer>(current_icon_theme().c_str());
}

GAppLaunchContext* new_launch_context() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return nullptr;
    GdkAppLaunchContext* context = gdk_display_get_app_launch_context(display);
    gdk_app_launch_context_set_timestamp(context, gtk_get_current_event_time());
    return G_APP_LAUNCH_CONTEXT(context);
}

}  // namespace quenzar
