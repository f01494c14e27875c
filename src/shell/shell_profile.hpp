#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

namespace quenzar {

// What differs between the product and the automation build of the same program. The product
// has no options and reads no variable of its own; the automation build lets WebKitWebDriver
// drive the window and takes file-dialog answers from a file.
struct ShellProfile {
    bool automation_allowed = false;
    // A second start presents the first one's window and ends; tests run several automation
    // builds side by side, so theirs is off.
    bool single_instance = true;
    std::optional<std::filesystem::path> dialog_answers_file;
    std::filesystem::path stats_root = "/";
    // Benchmark builds only: a script evaluated in the page once it has loaded, reporting
    // its figures on standard output through the console.
    std::optional<std::filesystem::path> bench_script;
    // Tests only: seconds between the checks of the web tiles' services instead of a minute.
    std::optional<std::chrono::milliseconds> status_interval;
    // Tests only: desktop notifications are also appended to this file, one JSON object a line.
    std::optional<std::filesystem::path> notifications_file;
};

// Defined once per executable (profile_product.cpp or profile_automation.cpp).
ShellProfile shell_profile();

}  // namespace quenzar
