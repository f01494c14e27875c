/*
 * Gives the tests temporary directories, whole-file reading and writing, a readable comparison of
 * long texts, environment changes that undo themselves, and waiting with a time limit. TempDir and
 * ScopedEnv do their cleaning up in the destructor, so it also happens when an assertion leaves
 * the test early. The file helpers throw when a file cannot be opened, which ends the test instead
 * of letting it go on with wrong content.
 */
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace quenzar::testing {

// A fresh directory, removed with its content at the end of the test.
class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset; otherwise the pattern would begin at the root
        // directory. mkdtemp replaces the X's in place, so it needs a writable string, and the
        // final name is read back from it.
        std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/quenzar-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        // Tests may leave read-only directories behind; open them up so they can go.
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            // Links are left out because changing permissions follows them and could alter a
            // directory outside. The rights are added before the iterator moves on, as that step
            // is what opens the directory.
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
            }
        }
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the same directory a second time, possibly while the other object still
    // uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    // An existing file is emptied and rewritten in place: it keeps its inode, and hard links to it
    // show the new bytes. Tests that need a new file in its place write another and rename it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Without this a missing file would read as an empty one.
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in a directory, sorted.
inline std::set<std::string> list_directory(const std::filesystem::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Compares texts too long to print whole: a failure names the sizes and the first difference.
inline ::testing::AssertionResult same_text(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    // Stops at the end of the shorter text, where substr still works and gives an empty string:
    // "abc" against "abcd" differs at byte 3, "" instead of "d".
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return ::testing::AssertionFailure() << "texts differ at byte " << at << " (sizes " << actual.size() << " and "
                                         << expected.size() << "): " << ::testing::PrintToString(actual.substr(at, 40))
                                         << " instead of " << ::testing::PrintToString(expected.substr(at, 40));
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The value is copied because setenv may invalidate the pointer. An empty optional means
        // the variable was unset, which is different from set to nothing.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object, as a literal does.
    const char* name_;
    std::optional<std::string> old_;
};

// Waits for something another process does; the limit only keeps a broken test from hanging.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tried before the clock is looked at, so it runs at least once even with a
    // limit of zero. A slow condition is not interrupted.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Writes an executable shell script.
inline void write_script(const std::filesystem::path& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

}  // namespace quenzar::testing
