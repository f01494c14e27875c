// One fresh measurement per process, over the applications of XDG_DATA_DIRS:
//   app_list_bench list      the program's list (ApplicationList with the theme icon renderer), first
//                            request and the median of 15 repeated ones, without the web view:
//                            "first <ms> first_cpu <ms> first_main <ms> repeated <ms> bytes <n>"
//                            (first_main: the main thread's own share of the first request);
//   app_list_bench baseline  GIO's listing alone (g_app_info_get_all with should_show and names), then
//                            every icon looked up in GTK's default theme, loaded at 64 px and encoded
//                            as PNG one after another on the main thread, the straightforward way:
//                            "get_all <ms> icons <ms> cpu <ms> entries <n> drawn <n>".
#include <gtk/gtk.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "desktop/application_list.hpp"
#include "shell/desktop_services.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor time of the whole process (every thread), in ms: less sensitive than the clock to
// the other work a shared machine does at the same time.
double cpu_ms() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Processor time of the calling thread, in ms: unlike the clock, it leaves out the waits for a
// processor that a loaded machine imposes.
double thread_cpu_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

// Processor time the main thread spends in the list's own work: the request call and the tasks it
// posts back. The window cannot answer the user meanwhile; the rest runs on worker threads.
double main_thread_busy = 0;

void post(std::function<void()> task) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            const double start = thread_cpu_ms();
            (*static_cast<std::function<void()>*>(data))();
            main_thread_busy += thread_cpu_ms() - start;
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

int list() {
    // In the program the window made the toolkit's settings long before any request.
    gtk_settings_get_default();
    quenzar::ApplicationList applications(quenzar::make_theme_icon_renderer, post);
    std::size_t bytes = 0;
    const auto request = [&] {
        std::optional<quenzar::Result<quenzar::SharedText>> reply;
        const auto start = Clock::now();
        const double start_cpu = thread_cpu_ms();
        applications.request([&](quenzar::Result<quenzar::SharedText> answer) { reply = std::move(answer); });
        main_thread_busy += thread_cpu_ms() - start_cpu;
        while (!reply) g_main_context_iteration(nullptr, TRUE);
        const double elapsed = since(start);
        if (!*reply) {
            std::fprintf(stderr, "%s\n", reply->error().c_str());
            return -1.0;
        }
        bytes = reply->value()->size();
        return elapsed;
    };
    const double cpu_before = cpu_ms();
    const double first = request();
    const double first_cpu = cpu_ms() - cpu_before;
    const double first_main = main_thread_busy;
    std::vector<double> repeated;
    for (int i = 0; i < 15; ++i) repeated.push_back(request());
    std::sort(repeated.begin(), repeated.end());
    std::printf("first %.3f first_cpu %.3f first_main %.3f repeated %.3f bytes %zu\n", first, first_cpu, first_main,
                repeated[repeated.size() / 2], bytes);
    return first < 0 ? 1 : 0;
}

int baseline() {
    const double cpu_before = cpu_ms();
    auto start = Clock::now();
    GList* all = g_app_info_get_all();
    GList* shown = nullptr;
    for (GList* item = all; item != nullptr; item = item->next) {
        auto* info = G_APP_INFO(item->data);
        if (g_app_info_should_show(info) && g_app_info_get_name(info) != nullptr) shown = g_list_prepend(shown, info);
    }
    const double listing = since(start);

    start = Clock::now();
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    int drawn = 0;
    for (GList* item = shown; item != nullptr; item = item->next) {
        GIcon* icon = g_app_info_get_icon(G_APP_INFO(item->data));
        if (icon == nullptr) continue;
        GtkIconInfo* found = gtk_icon_theme_lookup_by_gicon(theme, icon, 64, GTK_ICON_LOOKUP_FORCE_SIZE);
        if (found == nullptr) continue;
        if (GdkPixbuf* pixbuf = gtk_icon_info_load_icon(found, nullptr)) {
            gchar* png = nullptr;
            gsize size = 0;
            if (gdk_pixbuf_save_to_buffer(pixbuf, &png, &size, "png", nullptr, nullptr)) {
                g_free(g_base64_encode(reinterpret_cast<const guchar*>(png), size));
                g_free(png);
                ++drawn;
            }
            g_object_unref(pixbuf);
        }
        g_object_unref(found);
    }
    const double icons = since(start);
    std::printf("get_all %.3f icons %.3f cpu %.3f entries %u drawn %d\n", listing, icons, cpu_ms() - cpu_before,
                g_list_length(shown), drawn);
    g_list_free(shown);
    g_list_free_full(all, g_object_unref);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("no display\n", stderr);
        return 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "list") == 0) return list();
    if (argc == 2 && std::strcmp(argv[1], "baseline") == 0) return baseline();
    std::fputs("usage: app_list_bench list|baseline\n", stderr);
    return 2;
}
