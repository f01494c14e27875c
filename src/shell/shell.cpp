/*
 * Builds the application's single window around one web view and runs the GTK loop until that
 * window is destroyed. The public methods mostly store callbacks and requests in a shared runtime
 * object or pass it to helpers; run then fills in the context, the view and the window, and the
 * signal handlers get the same object as their data pointer. Watched files and start requests must
 * be given before run, which reads them while setting up. Navigation, drags, page loads and
 * closing come back through the handlers, and destroying the window makes run return.
 */
#include "shell/shell.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include "common/glib_ptr.hpp"
#include "shell/shell_runtime.hpp"
#include "shell/window_icon.hpp"

namespace quenzar {

namespace {

// Each row is the icon size times 4 bytes, one each for red, green, blue and alpha.
void set_window_icon() {
    // The pixels are constant data of the executable; the pixbuf only borrows them.
    GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_data(kWindowIconRgba, GDK_COLORSPACE_RGB, TRUE, 8, kWindowIconSize,
                                                        kWindowIconSize, kWindowIconSize * 4, nullptr, nullptr));
    // GTK takes its own reference to the icon, so the local pointer may release its one on return.
    gtk_window_set_default_icon(icon.get());
}

// Keeps the view on its own pages: web and mail links go to the desktop's handlers, and
// every other navigation (files dropped on the window, other schemes) is dropped.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* runtime = static_cast<ShellRuntime*>(data);
    // Responses keep WebKit's default handling. The cast below holds only for the two navigation
    // kinds of decision.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    // A request for a new window is never loaded in the view, even for one of the app's own
    // addresses; it is passed on as a link instead.
    const bool new_context = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (uri != nullptr && is_app_uri(uri) && !new_context) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    // A navigation the page starts by itself, without a user gesture, ends here unless it asked
    // for a new window.
    if (uri != nullptr && (webkit_navigation_action_is_user_gesture(action) || new_context)) {
        open_intercepted_link(*runtime, uri);
    }
    // TRUE tells WebKit that the decision has already been made, by use or ignore above.
    return TRUE;
}

// The data of a drag from another program arrives before the page hears of the drag; its URIs are
// kept for the page's drop handler, which WebKit does not show file paths to.
void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                           gpointer user_data) {
    auto* runtime = static_cast<ShellRuntime*>(user_data);
    const GStrvPtr uris(gtk_selection_data_get_uris(data));
    // Null means the drag carried no URIs, as with plain text; the list from an earlier drag is
    // then left as it was.
    if (!uris) return;
    runtime->dropped_uris.assign(uris.get(), uris.get() + g_strv_length(uris.get()));
}

// There is one web view: pages never get a second one.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    // Null tells WebKit that no view was made for the request.
    return nullptr;
}

// The web view's own menu (reload, back, inspect) means nothing here; text fields keep theirs.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
    // FALSE lets the menu appear, TRUE suppresses it; selected text outside a field keeps its menu
    // as well.
    return webkit_hit_test_result_context_is_editable(hit) || webkit_hit_test_result_context_is_selection(hit) ? FALSE
                                                                                                               : TRUE;
}

// The driver is given the view already on screen, which run created with
// is-controlled-by-automation set for this purpose.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<ShellRuntime*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* runtime = static_cast<ShellRuntime*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(runtime->context.identity.package_name).c_str());
    unsigned major = 0, minor = 0, micro = 0;
    // Parts that cannot be read stay 0: "1.2" gives 1, 2, 0, and "1.4.2-rc" gives 1, 4, 2.
    std::sscanf(std::string(runtime->context.identity.version).c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), runtime);
}

// Both ways of closing end here, the window's close button when it is not just hiding and the
// page's own close; quitting the loop lets run return.
void on_window_destroy(GtkWidget*, gpointer) {
    gtk_main_quit();
}

// With "Resta attivo alla chiusura" the window only hides: the page stays loaded (and, hidden,
// stops polling), so the next summon shows it at once.
gboolean on_window_delete(GtkWidget* window, GdkEvent*, gpointer data) {
    auto* runtime = static_cast<ShellRuntime*>(data);
    // An unset callback must be tested first, since calling an empty std::function throws. FALSE
    // lets GTK go on and destroy the window.
    if (!runtime->keep_running || !runtime->keep_running()) return FALSE;
    gtk_widget_hide(window);
    return TRUE;
}

// window.close() from the page, or a driver closing the window, closes the application.
void on_view_close(WebKitWebView*, gpointer data) {
    auto* runtime = static_cast<ShellRuntime*>(data);
    // Destroying the window directly emits no delete-event, so keep_running is not asked and the
    // window does not merely hide.
    if (runtime->window != nullptr) gtk_widget_destroy(runtime->window);
}

// Events for the page wait until loading has finished, when the scripts it loads at start have had
// the chance to add their listeners. A reload clears the flag and passes through here again.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* runtime = static_cast<ShellRuntime*>(data);
    if (event == WEBKIT_LOAD_STARTED) runtime->page_loaded = false;
    if (event != WEBKIT_LOAD_FINISHED) return;
    runtime->page_loaded = true;
    if (runtime->summon_trigger)
        dispatch_page_event(*runtime, "quenzar:summon-shortcut", nlohmann::json{{"trigger", *runtime->summon_trigger}});
    // Taking the query out delivers it once, so a reload does not open the launcher again; the
    // summon trigger above stays and is sent after each load. An empty query still counts as one.
    if (auto query = std::exchange(runtime->pending_launcher_query, std::nullopt))
        dispatch_page_event(*runtime, "quenzar:launcher-query", nlohmann::json{{"query", *query}});
    if (!runtime->profile.bench_script) return;
    gchar* raw_script = nullptr;
    gsize length = 0;
    // A script that cannot be read is skipped and the page stays as loaded.
    if (!g_file_get_contents(runtime->profile.bench_script->c_str(), &raw_script, &length, nullptr)) return;
    const GCharPtr script(raw_script);
    webkit_web_view_evaluate_javascript(view, script.get(), static_cast<gssize>(length), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

}  // namespace

Shell::Shell() : runtime_(std::make_unique<ShellRuntime>()) {}
// Defined here because the header only declares ShellRuntime, and unique_ptr needs the complete
// type to delete it.
Shell::~Shell() = default;

void Shell::set_commands(CommandLookup commands) {
    runtime_->commands = std::move(commands);
}
// Only stored here: the watcher is created when run calls start_file_watches, so a file added
// after that is not picked up by it.
void Shell::watch_file(WatchedFile file) {
    runtime_->watched_files.push_back(std::move(file));
}
// The list is left empty, so a second call returns nothing until another drag brings URIs.
std::vector<std::string> Shell::take_dropped_uris() {
    return std::exchange(runtime_->dropped_uris, {});
}
void Shell::follow_page_visibility(std::function<void(bool)> listener) {
    runtime_->page_visibility = std::move(listener);
}
void Shell::send_page_event(const std::string& type, const nlohmann::json& detail) {
    dispatch_page_event(*runtime_, type, detail);
}
void Shell::show_notification(const std::string& id, const std::string& title, const std::string& body) {
    send_notification(*runtime_, id, title, body);
}
void Shell::choose_file(FileUse use, const nlohmann::json& args, const Responder& reply) {
    if (use == FileUse::Read)
        open_file_dialog(*runtime_, args, reply);
    else
        save_file_dialog(*runtime_, args, reply);
}
// The namespace is spelled out because the bare name would find this member, which takes no
// runtime.
void Shell::open_url(const std::string& url, const Responder& reply) {
    quenzar::open_url(*runtime_, url, reply);
}
void Shell::open_path(const std::string& path, const Responder& reply) {
    quenzar::open_path(*runtime_, path, reply);
}

void Shell::request_color_scheme(const Responder& reply) {
    answer_color_scheme(*runtime_, reply);
}
void Shell::request_at_start(bool toggle, std::optional<std::string> launcher_query) {
    runtime_->start_toggle = toggle;
    runtime_->start_query = std::move(launcher_query);
}

void Shell::keep_running_when_closed(std::function<bool()> asked) {
    runtime_->keep_running = std::move(asked);
}

void Shell::set_text_size(std::optional<int> percent) {
    quenzar::set_text_size(*runtime_, percent);
}

// The order of the steps matters: the display comes before any GTK object, the hand-over before
// any window, and the view before whatever uses it. Only a missing display yields a failure.
Status Shell::run(const AppContext& context, const ShellProfile& profile) {
    ShellRuntime& runtime = *runtime_;
    runtime.context = context;
    runtime.profile = profile;

    // No argv: the program has no options, GTK's included.
    if (!gtk_init_check(nullptr, nullptr)) return Status::fail("impossibile aprire il display");
    g_set_prgname(std::string(context.identity.package_name).c_str());
    g_set_application_name(std::string(context.identity.product_name).c_str());
    set_window_icon();
    // Success without a window: the running instance has taken over this start.
    if (hand_over_to_running_instance(runtime)) return ok_status();
    if (runtime.application != nullptr) bind_global_shortcut(runtime);
    // Asked now, so that the answer is there when the page asks before its first render.
    follow_color_scheme(runtime);
    follow_text_scale(runtime);

    WebKitMemoryPressureSettings* pressure = new_memory_pressure_settings();
    // The memory settings can only be given while the context is constructed, hence g_object_new;
    // the context keeps a copy, so they are freed right after.
    auto* web_context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    tune_web_context(web_context);
    register_asset_scheme(runtime, web_context);
    if (profile.automation_allowed) {
        webkit_web_context_set_automation_allowed(web_context, TRUE);
        g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), &runtime);
    }

    WebKitUserContentManager* content_manager = webkit_user_content_manager_new();
    // Installed before the view exists, so the bridge is in place for the first document.
    install_page_bridge(runtime, content_manager);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, profile.automation_allowed);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                                profile.automation_allowed || profile.bench_script);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    tune_settings(settings);

    // The context, content manager and automation flag are fixed at construction and cannot be set
    // on a finished view.
    runtime.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                                "user-content-manager", content_manager, "settings", settings,
                                                "is-controlled-by-automation", profile.automation_allowed, nullptr));
    // The view holds its own references to these three, so the local ones can go.
    g_object_unref(settings);
    g_object_unref(content_manager);
    g_object_unref(web_context);
    g_signal_connect(runtime.view, "decide-policy", G_CALLBACK(on_decide_policy), &runtime);
    g_signal_connect(runtime.view, "create", G_CALLBACK(on_create), &runtime);
    g_signal_connect(runtime.view, "context-menu", G_CALLBACK(on_context_menu), &runtime);
    g_signal_connect(runtime.view, "load-changed", G_CALLBACK(on_load_changed), &runtime);
    g_signal_connect(runtime.view, "close", G_CALLBACK(on_view_close), &runtime);
    g_signal_connect(runtime.view, "drag-data-received", G_CALLBACK(on_drag_data_received), &runtime);
    apply_text_scale(runtime);

    const WindowSettings& settings_of_window = context.window;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    runtime.window = window;
    gtk_window_set_title(GTK_WINDOW(window), std::string(settings_of_window.title).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), settings_of_window.width, settings_of_window.height);
    GdkGeometry hints{};
    hints.min_width = settings_of_window.min_width;
    hints.min_height = settings_of_window.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window), settings_of_window.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), settings_of_window.decorations);
    if (settings_of_window.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    remember_window_state(runtime, GTK_WINDOW(window));
    paint_page_background(window, runtime.view);
    // The container takes over the view's floating reference, so the window owns the view from
    // here on.
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(runtime.view));
    follow_window_visibility(window, runtime.view);
    report_page_visibility(runtime);
    if (runtime.application != nullptr) gtk_application_add_window(runtime.application, GTK_WINDOW(window));
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), nullptr);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_window_delete), &runtime);
    // A toggle alone leaves an empty query, which opens the launcher without text; a start query
    // given as well replaces it. Both are set before the load whose end delivers them.
    if (runtime.start_toggle) runtime.pending_launcher_query = "";
    if (runtime.start_query) runtime.pending_launcher_query = runtime.start_query;

    const std::string start = std::string(kAppOrigin) + "/" + std::string(settings_of_window.url);
    webkit_web_view_load_uri(runtime.view, start.c_str());
    // The page may still be loading, but the view is set, so a reported change has somewhere to
    // go.
    start_file_watches(runtime);
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    gtk_widget_grab_focus(GTK_WIDGET(runtime.view));

    // Blocks until on_window_destroy quits the loop.
    gtk_main();
    return ok_status();
}

// The task is moved to the heap because it outlives this call, and it runs once the main loop
// reaches it; one posted before the loop starts waits.
void post_to_main_thread(std::function<void()> task) {
    // Always queued, never run in place: the caller may be inside a command's dispatch.
    auto* heap_task = new std::function<void()>(std::move(task));
    // Default priority puts the task ahead of GTK's redraws and of ordinary idle work.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            // Removing the source after one run also triggers the notify function below, which
            // deletes the task; it would do so too if the source were removed before running.
            return G_SOURCE_REMOVE;
        },
        heap_task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace quenzar
