#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace quenzar::fault {

// The dashboards the fault tests save: each one different in content and size (from a few
// hundred bytes to about 600 KB, so that a kill often lands in the middle of a write).
inline constexpr int snapshot_count = 16;

inline nlohmann::json snapshot_items(int number) {
    nlohmann::json items = nlohmann::json::array();
    const int count = 1 + number % 5;
    for (int i = 0; i < count; ++i) {
        const std::size_t payload = static_cast<std::size_t>((number * 7919 + i * 104729) % 150'000);
        items.push_back(
            {{"id", std::to_string(number) + "-" + std::to_string(i)},
             {"title", "Scatto " + std::to_string(number) + " è"},
             {"target", "/usr/bin/app" + std::to_string(i)},
             {"kind", "app"},
             {"icon", "data:image/png;base64," + std::string(payload, static_cast<char>('A' + number % 26))}});
    }
    return items;
}

inline std::optional<std::string> snapshot_background(int number) {
    if (number % 3 == 0) return std::nullopt;
    return "data:image/jpeg;base64," + std::string(static_cast<std::size_t>(number) * 1000, '/');
}

}  // namespace quenzar::fault
