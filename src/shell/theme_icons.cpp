// Application icons from the desktop's icon theme, as data URLs of 64 px PNG pictures.

#include <gtk/gtk.h>

#include <cstring>
#include <stdexcept>

#include "desktop/png_encoder.hpp"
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
        const char* file = gtk_icon_info_get_filename(info.get());
        if (file != nullptr) {
            if (auto as_is = png_file_of_icon_size(file)) return data_url_of(*as_is);
        }
        // Straight from the file when there is one: three times faster than GTK's own loading.
        GObjectPtr<GdkPixbuf> pixbuf(file != nullptr
                                         ? gdk_pixbuf_new_from_file_at_scale(file, kIconSize, kIconSize, TRUE, nullptr)
                                         : gtk_icon_info_load_icon(info.get(), nullptr));
        if (pixbuf == nullptr && file != nullptr) pixbuf.reset(gtk_icon_info_load_icon(info.get(), nullptr));
        if (pixbuf == nullptr) return std::nullopt;
        if (gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8) return std::nullopt;
        try {
            return data_url_of(png_.encode(gdk_pixbuf_read_pixels(pixbuf.get()), gdk_pixbuf_get_width(pixbuf.get()),
                                           gdk_pixbuf_get_height(pixbuf.get()), gdk_pixbuf_get_rowstride(pixbuf.get()),
                                           gdk_pixbuf_get_n_channels(pixbuf.get())));
        } catch (const std::invalid_argument&) {
            return std::nullopt;
        }
    }

    void prepare() override {
        // Reads the theme's folders.
        GObjectPtr<GtkIconInfo> info(gtk_icon_theme_lookup_icon(theme_.get(), "application-x-executable", kIconSize,
                                                                GTK_ICON_LOOKUP_FORCE_SIZE));
        // Starts the SVG loader, whose first picture costs tens of times a later one.
        constexpr std::string_view kDot = R"(<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"/>)";
        GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("svg", nullptr));
        if (loader == nullptr) return;
        gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(kDot.data()), kDot.size(), nullptr);
        gdk_pixbuf_loader_close(loader.get(), nullptr);
    }

private:
    static std::string data_url_of(std::string_view png) {
        std::string url(kPngPrefix);
        url.resize(kPngPrefix.size() + base64::encoded_length(png.size()));
        base64::encode(reinterpret_cast<const unsigned char*>(png.data()), png.size(), url.data() + kPngPrefix.size());
        return url;
    }

    // A theme's PNG file drawn at the very size shown is used as it is: decoding and encoding it
    // again would only cost time.
    static std::optional<std::string> png_file_of_icon_size(const char* file) {
        int width = 0;
        int height = 0;
        GdkPixbufFormat* format = gdk_pixbuf_get_file_info(file, &width, &height);
        if (format == nullptr || width != kIconSize || height != kIconSize) return std::nullopt;
        const GCharPtr name(gdk_pixbuf_format_get_name(format));
        if (std::strcmp(name.get(), "png") != 0) return std::nullopt;
        gchar* contents = nullptr;
        gsize size = 0;
        if (!g_file_get_contents(file, &contents, &size, nullptr)) return std::nullopt;
        const GCharPtr owned(contents);
        // Checked again on the bytes read: the file may have changed since its header was read.
        constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
        if (size < 24 || std::string_view(contents, kSignature.size()) != kSignature) return std::nullopt;
        const auto* bytes = reinterpret_cast<const unsigned char*>(contents);
        const auto big_endian = [](const unsigned char* at) {
            return (static_cast<unsigned>(at[0]) << 24) | (static_cast<unsigned>(at[1]) << 16) |
                   (static_cast<unsigned>(at[2]) << 8) | static_cast<unsigned>(at[3]);
        };
        if (big_endian(bytes + 16) != kIconSize || big_endian(bytes + 20) != kIconSize) return std::nullopt;
        return std::string(contents, size);
    }

    GObjectPtr<GtkIconTheme> theme_;
    PngEncoder png_;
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
