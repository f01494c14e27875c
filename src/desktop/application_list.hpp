#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/command_reply.hpp"
#include "common/result.hpp"

namespace quenzar {

// Draws the applications' icons: the desktop's icon theme in the program, a stand-in in tests.
class IconRenderer {
public:
    virtual ~IconRenderer() = default;
    // `icon` is GIO's text form of an icon (a theme icon name or a file path). Answers a data URL
    // of a 64 px PNG, or nothing when no such icon is found. Called from one worker thread.
    virtual std::optional<std::string> data_url(const std::string& icon) = 0;
    // Gets ready to draw (the theme's folders read, the picture loaders started), on the thread
    // that will draw, while the entries are still being read.
    virtual void prepare() {}
};

// Called on the main thread when a build of the list starts, once per worker thread.
using IconRendererFactory = std::function<std::unique_ptr<IconRenderer>()>;
// Runs a task on the main thread; safe to call from any thread.
using MainThreadPost = std::function<void(std::function<void()>)>;
// The list's JSON text, the same shared text for every request until the list is rebuilt.
using ListReply = std::function<void(Result<SharedText>)>;

// The applications the desktop shows in its menus, as the JSON array the page receives:
// [{"id": desktop id, "name": localised name, "icon": data URL or null}, ...] sorted by name.
// Built on worker threads and kept until the application folders change. Create and use it on
// the main thread, whose main loop reports the changes.
class ApplicationList {
public:
    // `workers`: threads drawing icons at once; 0 for one per processor (at most four).
    ApplicationList(IconRendererFactory icons, MainThreadPost post, unsigned workers = 0);
    ~ApplicationList();
    ApplicationList(const ApplicationList&) = delete;
    ApplicationList& operator=(const ApplicationList&) = delete;

    // `reply` runs on the main thread: at once when the list is current, else when it is built.
    void request(ListReply reply);

    // Names the icon theme in use, asked at each request: another name makes the list out of date.
    void follow_icon_theme(std::function<std::string()> current_theme);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace quenzar
