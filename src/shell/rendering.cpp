#include "shell/shell_runtime.hpp"

namespace quenzar {

namespace {

// The page's own background: shown from the window's first frame until the page has painted,
// and behind the web view wherever it has not painted (never the theme's white).
constexpr GdkRGBA kPageBackground{0x10 / 255.0, 0x13 / 255.0, 0x18 / 255.0, 1.0};
constexpr const char* kWindowCss = "window { background-color: #101318; }";

// The web process keeps its caches under this; above the thresholds WebKit drops decoded
// pictures and other caches, then collects garbage. The page itself needs far less.
constexpr guint kWebProcessMemoryLimitMib = 256;

// A DRM render node is what hardware OpenGL needs; without one Mesa renders in software.
bool has_gpu_render_node() {
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (dir == nullptr) return false;
    bool found = false;
    while (const char* name = g_dir_read_name(dir)) {
        if (g_str_has_prefix(name, "renderD")) {
            found = true;
            break;
        }
    }
    g_dir_close(dir);
    return found;
}

}  // namespace

WebKitMemoryPressureSettings* new_memory_pressure_settings() {
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessMemoryLimitMib);
    return pressure;
}

void tune_web_context(WebKitWebContext* context) {
    // One local document: no page cache, no memory cache kept for other pages.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

void tune_settings(WebKitSettings* settings) {
    // Compositing draws every frame of the whole window through OpenGL. Without a GPU that is
    // Mesa's software rasteriser, and each figure the panels update then costs a full-window
    // composite on the CPU; painting only the changed pixels costs a fraction of it.
    if (!has_gpu_render_node()) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
}

void paint_page_background(GtkWidget* window, WebKitWebView* view) {
    webkit_web_view_set_background_color(view, &kPageBackground);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kWindowCss, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

}  // namespace quenzar
