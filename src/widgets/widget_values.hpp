#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace quenzar {

// How a value read from a service's answer is written for the user.
enum class ValueFormat { text, number, floating, percent, bytes, bitrate, date, relative_date, duration };

// "number", "float", ... as written in a widget's mappings; nullopt for a name that is none of them.
std::optional<ValueFormat> value_format_named(std::string_view name);

// Where a value is in an answer: names of object members and indexes of lists, in order.
struct FieldPath {
    struct Step {
        std::string key;
        std::optional<std::size_t> index;  // a list index when the step is a number
    };
    std::vector<Step> steps;
    std::string text;  // the path as the user reads it: "data.items.0.total"
};

// A dotted path ("data.stats.total", "items.0.name", "items[0].name") or an object path
// ({ "data": "total" }, { "data": { "items": 0 } }).
Result<FieldPath> parse_field_path(const nlohmann::json& field);

// The value at `path` in `document`, or nullptr when some step is missing. A number step reads a
// list by index and an object by the member of that name.
const nlohmann::json* find_field(const nlohmann::json& document, const FieldPath& path);

// The value written the Italian way ("1.234", "12,5 %", "3,2 GB", "4,1 Mbit/s", "tra 3 minuti",
// "2 h 5 min"), after multiplying numbers by `scale`; an error naming `field` when it cannot be
// written in that format. `now` is for relative dates.
Result<std::string> format_value(const nlohmann::json& value, ValueFormat format, double scale, std::string_view field,
                                 std::chrono::system_clock::time_point now);

// Digits grouped by "." with at most `decimals` decimals after ",", trailing zeros dropped unless
// `fixed`.
std::string italian_number(double value, int decimals, bool fixed = false);

}  // namespace quenzar
