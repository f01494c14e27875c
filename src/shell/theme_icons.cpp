// Application icons from the desktop's icon theme, as data URLs of 64 px PNG pictures.

#include <gtk/gtk.h>

#include "shell/desktop_services.hpp"
#include "shell/gobject_ptr.hpp"
#include "store/base64.hpp"

namespace quenzar {

namespace {

constexpr int kIconSize = 64;
constexpr std::string_view kPngPrefix = "data:image/png;base64,";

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
            gtk_icon_theme_lookup_by_gicon(theme_.get(), icon.get(), kIconSize, GTK_ICON_LOOKUP_FORCE_SIZE));
        if (info == nullptr) return std::nullopt;
        // Straight from the file when there is one: three times faster than GTK's own loading.
        const char* file = gtk_icon_info_get_filename(info.get());
        GObjectPtr<GdkPixbuf> pixbuf(file != nullptr
                                         ? gdk_pixbuf_new_from_file_at_scale(file, kIconSize, kIconSize, TRUE, nullptr)
                                         : gtk_icon_info_load_icon(info.get(), nullptr));
        if (pixbuf == nullptr && file != nullptr) pixbuf.reset(gtk_icon_info_load_icon(info.get(), nullptr));
        if (pixbuf == nullptr) return std::nullopt;
        gchar* png = nullptr;
        gsize size = 0;
        // The fastest compression: a quarter of the time of the default for a fifth more bytes.
        if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &png, &size, "png", nullptr, "compression", "1", nullptr)) {
            return std::nullopt;
        }
        const GCharPtr owned(png);
        std::string url(kPngPrefix);
        url.resize(kPngPrefix.size() + base64::encoded_length(size));
        base64::encode(reinterpret_cast<const unsigned char*>(png), size, url.data() + kPngPrefix.size());
        return url;
    }

private:
    GObjectPtr<GtkIconTheme> theme_;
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
