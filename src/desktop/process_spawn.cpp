#include "desktop/process_spawn.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "common/system_error.hpp"

extern char** environ;

namespace quenzar {

namespace {

// Children whose reaper thread could not be started; collected without blocking at the next launch.
std::mutex unreaped_mutex;
std::vector<pid_t> unreaped;

void collect_unreaped() {
    std::lock_guard lock(unreaped_mutex);
    std::erase_if(unreaped, [](pid_t pid) {
        const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
        return done == pid || (done < 0 && errno == ECHILD);
    });
}

void* reap(void* argument) {
    const auto pid = static_cast<pid_t>(reinterpret_cast<std::intptr_t>(argument));
    // Waiting for this one child only: other children of the process, such as the ones GLib
    // watches, are left to their owners.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return nullptr;
}

// One small detached thread per child: no SIGCHLD handler, which would compete with GLib's.
void reap_in_background(pid_t pid) {
    pthread_attr_t attributes;
    bool started = false;
    if (::pthread_attr_init(&attributes) == 0) {
        ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        ::pthread_attr_setstacksize(&attributes, 256 * 1024);
        pthread_t thread;
        // The pid travels in the argument pointer itself: nothing to free once the thread is detached.
        void* argument = reinterpret_cast<void*>(static_cast<std::intptr_t>(pid));  // NOLINT(performance-no-int-to-ptr)
        started = ::pthread_create(&thread, &attributes, reap, argument) == 0;
        ::pthread_attr_destroy(&attributes);
    }
    if (!started) {
        std::lock_guard lock(unreaped_mutex);
        unreaped.push_back(pid);
    }
}

// The home folder, as the desktop uses it to start programs; "/" when there is none.
std::string home_folder() {
    const char* home = std::getenv("HOME");
    struct stat status {};
    const bool usable = home != nullptr && home[0] == '/' && ::stat(home, &status) == 0 && S_ISDIR(status.st_mode);
    return usable ? home : "/";
}

class SpawnSettings {
public:
    explicit SpawnSettings(const std::string& working_folder) {
        ready_ = ::posix_spawnattr_init(&attributes_) == 0;
        if (!ready_) return;
        // The child starts with no blocked signals and default handlers, whatever this
        // process (or the toolkit in it) has set up, in a session of its own so that a
        // terminal's signals to this program do not reach it.
        sigset_t signals;
        ::sigemptyset(&signals);
        ::posix_spawnattr_setsigmask(&attributes_, &signals);
        ::sigfillset(&signals);
        ::posix_spawnattr_setsigdefault(&attributes_, &signals);
        ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
        // Nothing of this program's descriptors but the output streams: a program waiting on its
        // input would otherwise read the terminal this one was started from.
        actions_ready_ = ::posix_spawn_file_actions_init(&actions_) == 0;
        if (actions_ready_) {
            ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
            ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
            ::posix_spawn_file_actions_addchdir_np(&actions_, working_folder.c_str());
        }
    }
    ~SpawnSettings() {
        if (ready_) ::posix_spawnattr_destroy(&attributes_);
        if (actions_ready_) ::posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    const posix_spawnattr_t* attributes() const { return ready_ ? &attributes_ : nullptr; }
    const posix_spawn_file_actions_t* actions() const { return actions_ready_ ? &actions_ : nullptr; }

private:
    posix_spawnattr_t attributes_{};
    posix_spawn_file_actions_t actions_{};
    bool ready_ = false;
    bool actions_ready_ = false;
};

}  // namespace

int start_detached(const std::string& program, const std::vector<std::string>& arguments) {
    // A C argument ends at the first NUL: refuse rather than pass a shortened one.
    if (program.find('\0') != std::string::npos || arguments.empty()) return EINVAL;
    for (const auto& argument : arguments) {
        if (argument.find('\0') != std::string::npos) return EINVAL;
    }
    collect_unreaped();

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const std::string working_folder = home_folder();
    const SpawnSettings settings(working_folder);
    pid_t pid = 0;
    // posix_spawnp reports a failed exec (missing or not executable program) as its own result.
    const int error =
        ::posix_spawnp(&pid, program.c_str(), settings.actions(), settings.attributes(), argv.data(), environ);
    if (error != 0) return error;
    reap_in_background(pid);
    return 0;
}

Status spawn_detached(const std::string& program, const std::vector<std::string>& arguments) {
    const int error = start_detached(program, arguments);
    return error == 0 ? ok_status() : Status::fail(system_error_text(error));
}

}  // namespace quenzar
