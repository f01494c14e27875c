/*
 * Builds the desktop's application list as JSON text off the main thread and keeps the last result
 * for later requests. A request is answered at once from the kept text, or it waits for a build: a
 * detached thread reads the entries, draws the icons with helper threads and posts the result
 * back, where finish answers those waiting. A generation counter, raised when the application
 * folders or the icon theme change, stops an outdated build from being kept.
 */
#include "desktop/application_list.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <future>
#include <map>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "common/json_text.hpp"
#include "common/system_error.hpp"

namespace quenzar {

namespace {

// Limits only the automatic choice; a number of workers given to the constructor is used as it is.
constexpr unsigned kMaxWorkers = 4;

struct Entry {
    std::string id;
    std::string name;
    std::string icon;        // GIO's text form; empty when the entry names none
    std::string executable;  // the file name of the program its Exec line runs
    std::string sort_key;
};

// Orders names as a reader looks them up: letter case and accents do not count ("Àbaco"
// before "beta" whatever the locale), then the locale's collation.
std::string sort_key(const char* name) {
    // Decomposition splits an accented letter into its base and its marks, and the loop drops the
    // marks: "À" folds to "à", becomes "a" plus U+0300, and leaves "a".
    g_autofree gchar* folded = g_utf8_casefold(name, -1);
    g_autofree gchar* decomposed = g_utf8_normalize(folded, -1, G_NORMALIZE_NFD);
    std::string bare;
    for (const gchar* at = decomposed; at != nullptr && *at != '\0'; at = g_utf8_next_char(at)) {
        const gunichar c = g_utf8_get_char(at);
        if (!g_unichar_ismark(c)) bare.append(at, static_cast<std::size_t>(g_utf8_next_char(at) - at));
    }
    g_autofree gchar* primary = g_utf8_collate_key(bare.c_str(), -1);
    // Made from the untouched name, so case and accents still decide between names whose bare
    // forms are equal.
    g_autofree gchar* secondary = g_utf8_collate_key(name, -1);
    std::string key = primary;
    key += '\x01';
    key += secondary;
    return key;
}

// The entries the desktop shows (g_app_info_get_all already leaves hidden ones out), by name.
std::vector<Entry> shown_entries() {
    std::vector<Entry> entries;
    GList* all = g_app_info_get_all();
    for (GList* item = all; item != nullptr; item = item->next) {
        auto* info = G_APP_INFO(item->data);
        const char* id = g_app_info_get_id(info);
        const char* name = g_app_info_get_name(info);
        if (id == nullptr || name == nullptr || !g_app_info_should_show(info)) continue;
        Entry entry{id, name, {}, {}, {}};
        if (const char* executable = g_app_info_get_executable(info)) {
            g_autofree gchar* base = g_path_get_basename(executable);
            entry.executable = base;
        }
        if (GIcon* icon = g_app_info_get_icon(info)) {
            g_autofree gchar* text = g_icon_to_string(icon);
            if (text != nullptr) entry.icon = text;
        }
        entry.sort_key = sort_key(name);
        entries.push_back(std::move(entry));
    }
    // The entries hold their own copies of the texts, so the GIO objects can go here.
    g_list_free_full(all, g_object_unref);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // The id settles equal keys, giving entries of the same name a fixed order.
        return a.sort_key != b.sort_key ? a.sort_key < b.sort_key : a.id < b.id;
    });
    return entries;
}

// The JSON text of the entries, with the icons `drawn`.
std::string list_text(const std::vector<Entry>& entries,
                      const std::map<std::string, std::optional<std::string>>& drawn) {
    std::string text = "[";
    for (const auto& entry : entries) {
        // The comma belongs to the item, so an item dropped below takes its comma with it and the
        // array stays well formed.
        std::string item = text.size() > 1 ? ",{\"id\":" : "{\"id\":";
        bool valid = json_text::append_string(item, entry.id).has_value();
        item += ",\"name\":";
        valid = valid && json_text::append_string(item, entry.name).has_value();
        item += ",\"executable\":";
        valid = valid && json_text::append_string(item, entry.executable).has_value();
        item += ",\"icon\":";
        const auto icon = drawn.find(entry.icon);
        if (icon != drawn.end() && icon->second) {
            valid = valid && json_text::append_string(item, *icon->second).has_value();
        } else {
            item += "null";
        }
        item += '}';
        // Entries whose texts are not UTF-8 cannot reach the page.
        if (valid) text += item;
    }
    text += ']';
    return text;
}

// Reads the entries and draws each distinct icon once, the work shared among the renderers'
// threads. The helpers get their renderers ready while this thread reads the entries.
Result<std::string> build_list(std::vector<std::unique_ptr<IconRenderer>>& renderers) {
    std::vector<Entry> entries;
    // Keyed by the icon's text, so entries sharing an icon share one drawing. Map nodes do not
    // move, which keeps the pointers in `slots` good.
    std::map<std::string, std::optional<std::string>> drawn;
    std::vector<std::pair<const std::string, std::optional<std::string>>*> slots;
    std::promise<void> listed;
    const std::shared_future<void> ready = listed.get_future().share();

    // Hands out slot indices. Each index goes to one thread, so the slots are written without a
    // lock: with 3 icons and 2 threads, 0, 1 and 2 are taken once, and each thread stops at its
    // first index of 3 or more.
    std::atomic<std::size_t> next{0};
    const auto work = [&](IconRenderer& renderer) {
        try {
            renderer.prepare();
        } catch (const std::exception&) {
            // Drawing will say what cannot be drawn.
        }
        // `slots` may be read only after this wait, as the calling thread is still filling it
        // until then.
        ready.wait();
        for (std::size_t i = next++; i < slots.size(); i = next++) {
            try {
                slots[i]->second = renderer.data_url(slots[i]->first);
            } catch (const std::exception&) {
                // An icon that cannot be drawn is shown as none.
            }
        }
    };
    std::vector<std::thread> helpers;
    // Renderer 0 is left for the calling thread, which draws too.
    for (std::size_t i = 1; i < renderers.size(); ++i) {
        try {
            helpers.emplace_back(work, std::ref(*renderers[i]));
        } catch (const std::system_error&) {
            break;  // fewer threads, same result
        }
    }
    try {
        entries = shown_entries();
        for (const auto& entry : entries) {
            if (!entry.icon.empty()) drawn.emplace(entry.icon, std::nullopt);
        }
        slots.reserve(drawn.size());
        for (auto& slot : drawn) slots.push_back(&slot);
    } catch (const std::bad_alloc&) {
        // With no slots the helpers finish at once. They must still be released and joined before
        // the exception leaves: they use this function's locals, and destroying a joinable thread
        // ends the program.
        slots.clear();
        listed.set_value();
        for (auto& helper : helpers) helper.join();
        throw;
    }
    listed.set_value();
    work(*renderers.front());
    // After the joins no thread writes to `drawn`, so it can be read for the text.
    for (auto& helper : helpers) helper.join();
    return Result<std::string>::ok(list_text(entries, drawn));
}

}  // namespace

// The build thread and the callback it posts share ownership, so a build still running when the
// ApplicationList is destroyed keeps its state alive.
struct ApplicationList::Shared {
    IconRendererFactory icons;
    MainThreadPost post;
    unsigned workers = 1;

    // Main thread only.
    SharedText current;
    // Says which state of folders and theme a build belongs to. If a build starts at 5 and a
    // folder change makes it 6, the waiting requests still get that list, but it is not kept and a
    // later request builds anew.
    std::uint64_t generation = 0;
    std::function<std::string()> current_theme;
    std::string theme;
    bool building = false;
    std::vector<ListReply> waiting;
    GAppInfoMonitor* monitor = nullptr;
    gulong changed_handler = 0;

    // Ends a build, or an attempt that could not start, and answers the waiting requests with one
    // shared text or the same error.
    void finish(std::uint64_t built_for, Result<std::string> built) {
        building = false;
        // Kept without a copy: a list with icons is megabytes.
        SharedText text;
        if (built) text = std::make_shared<const std::string>(std::move(built.value()));
        if (text && built_for == generation) current = text;
        // Taken out before the calls: a reply may make a new request, which would add to `waiting`
        // during the loop.
        auto replies = std::move(waiting);
        waiting.clear();
        for (auto& reply : replies)
            reply(text ? Result<SharedText>::ok(text) : Result<SharedText>::fail(built.error()));
    }
};

ApplicationList::ApplicationList(IconRendererFactory icons, MainThreadPost post, unsigned workers)
    : shared_(std::make_shared<Shared>()) {
    shared_->icons = std::move(icons);
    shared_->post = std::move(post);
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    // hardware_concurrency may answer 0, hence the minimum of 1 above. With 0 workers asked for, 8
    // processors give 4 and 2 give 2.
    shared_->workers = workers != 0 ? workers : std::min(processors, kMaxWorkers);
    // Reported on this thread's main loop after each change of the application folders.
    shared_->monitor = g_app_info_monitor_get();
    shared_->changed_handler =
        g_signal_connect(shared_->monitor, "changed", G_CALLBACK(+[](GAppInfoMonitor*, gpointer data) {
                             auto* shared = static_cast<Shared*>(data);
                             // Only marks the list outdated; the next request does the rebuilding.
                             ++shared->generation;
                             shared->current.reset();
                         }),
                         shared_.get());
}

ApplicationList::~ApplicationList() {
    // The handler holds a bare pointer to the shared state, so it must be gone before this object
    // gives up its share.
    g_signal_handler_disconnect(shared_->monitor, shared_->changed_handler);
    g_object_unref(shared_->monitor);
}

void ApplicationList::follow_icon_theme(std::function<std::string()> current_theme) {
    shared_->current_theme = std::move(current_theme);
}

void ApplicationList::request(ListReply reply) {
    Shared& shared = *shared_;
    if (shared.current_theme) {
        std::string theme = shared.current_theme();
        if (theme != shared.theme) {
            // Drawn with the previous theme's icons: out of date like after a folder change.
            shared.theme = std::move(theme);
            ++shared.generation;
            shared.current.reset();
        }
    }
    // The reply runs here, before request returns; otherwise it usually comes later, through the
    // posted callback.
    if (shared.current) return reply(Result<SharedText>::ok(shared.current));
    shared.waiting.push_back(std::move(reply));
    // The running build will answer this request too, so there is at most one build at a time.
    if (shared.building) return;

    std::vector<std::unique_ptr<IconRenderer>> renderers;
    for (unsigned i = 0; i < shared.workers; ++i) {
        // A factory that yields no renderer only lowers the number of threads; the build fails
        // only when there is none at all.
        if (auto renderer = shared.icons()) renderers.push_back(std::move(renderer));
    }
    if (renderers.empty())
        return shared.finish(shared.generation, Result<std::string>::fail(system_error_text(ENOMEM)));

    shared.building = true;
    const std::uint64_t generation = shared.generation;
    try {
        std::thread([keep = shared_, generation, renderers = std::move(renderers)]() mutable {
            // Starts as a failure, so running out of memory in build_list leaves an error to
            // report.
            Result<std::string> built = Result<std::string>::fail(system_error_text(ENOMEM));
            try {
                built = build_list(renderers);
            } catch (const std::bad_alloc&) {
            }
            // Destroys the renderers on this thread, before the result is handed over.
            renderers.clear();
            // `keep` is moved into the callback in the same expression that calls post, so the
            // call goes through a plain pointer.
            Shared* target = keep.get();
            target->post([keep = std::move(keep), generation, built = std::move(built)]() mutable {
                keep->finish(generation, std::move(built));
            });
        }).detach();
    } catch (const std::system_error& error) {
        // No thread started, so nothing will be posted: finish is called here to clear `building`
        // and answer the queued request.
        shared.finish(generation, Result<std::string>::fail(system_error_text(error.code().value())));
    }
}

}  // namespace quenzar
