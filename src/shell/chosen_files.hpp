#pragma once

#include <string>
#include <vector>

#include "common/file_use.hpp"

namespace quenzar {

// The files last chosen in the file dialogs, each with the use its dialog admits, until a command
// takes one. A choice is taken once and only for its own use: a file picked to be read cannot be
// overwritten through it, nor one picked to be written read.
class ChosenFiles {
public:
    // Keeps what a dialog answered (the open dialog: Read, the save dialog: Write); the oldest
    // choices go first beyond a few.
    void keep(const std::vector<std::string>& paths, FileUse use);
    // Whether `path` was chosen for `use`; the choice is used up when it was.
    bool take(const std::string& path, FileUse use);

private:
    struct Choice {
        std::string path;
        FileUse use;
    };
    std::vector<Choice> choices_;  // newest last
};

}  // namespace quenzar
