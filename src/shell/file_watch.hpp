#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace quenzar {

// Watches the folders of `paths` through GIO on the thread-default main context. Once events
// about one of the files (written, created, deleted, or a file renamed over it) have stopped for
// a moment, asks `changed_outside` and calls `notify` when it answers true. GIO only: no display.
class FileWatcher {
public:
    FileWatcher(const std::vector<std::filesystem::path>& paths, std::function<bool()> changed_outside,
                std::function<void()> notify);
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // How many folders are watched: a folder that cannot be watched is skipped, with a warning.
    std::size_t watched_folders() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace quenzar
