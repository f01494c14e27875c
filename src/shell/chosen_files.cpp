#include "shell/chosen_files.hpp"

#include <algorithm>
#include <iterator>

namespace quenzar {

namespace {

// A few choices are enough: each is taken by the command the page sends right after the dialog.
constexpr std::size_t kChoicesKept = 8;

}  // namespace

void ChosenFiles::keep(const std::vector<std::string>& paths, FileUse use) {
    for (const auto& path : paths) choices_.push_back({path, use});
    if (choices_.size() > kChoicesKept) {
        choices_.erase(choices_.begin(), choices_.end() - static_cast<std::ptrdiff_t>(kChoicesKept));
    }
}

bool ChosenFiles::take(const std::string& path, FileUse use) {
    const auto found = std::find_if(choices_.rbegin(), choices_.rend(),
                                    [&](const Choice& choice) { return choice.path == path && choice.use == use; });
    if (found == choices_.rend()) return false;
    choices_.erase(std::next(found).base());
    return true;
}

}  // namespace quenzar
