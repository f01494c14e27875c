#pragma once

namespace quenzar {

// What a file the user chose in a dialog may be used for: a choice in the open dialog admits a
// read, a choice in the save dialog a write.
enum class FileUse { Read, Write };

}  // namespace quenzar
