/*
 * Finds temperature and fan inputs in sysfs once and then rereads their open files for current
 * values. open() goes through the hwmon devices first and collects their names, so that a thermal
 * zone whose type is among them can be passed over. add_hwmon() and add_thermal_zone() append to
 * inputs_ under one shared cap, reading labels and critical marks at that time. refresh() rebuilds
 * both reading lists from inputs_, and open() calls it once so a new list already holds values.
 */
#include "monitor/sensor_list.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <utility>

namespace quenzar {

namespace {

// Enough for every sensor of a large board; each one keeps a descriptor open.
constexpr std::size_t kMostInputs = 64;
// An attribute such as "-12345\n" fits in a string's own storage: reading it allocates nothing.
constexpr std::size_t kAttributeBytes = 15;
// Readings outside these bounds come from inputs with nothing connected.
constexpr std::int64_t kLowestMillidegrees = -50000;
constexpr std::int64_t kHighestMillidegrees = 150000;
// In revolutions per minute. The bound itself is accepted: 50000 is kept and 50001 dropped.
constexpr std::uint64_t kFastestFan = 50000;

// The whole text must be one number: "42000\n" gives 42000, while "42x", an empty text or a value
// too large for 64 bits gives nothing.
std::optional<std::int64_t> parse_signed(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A file that cannot be read and one with an empty first line both give an empty string; callers
// treat them alike.
std::string first_line(const std::string& path) {
    std::string text;
    if (read_file_start(path, 256, text) != 0) return {};
    std::string_view rest = text;
    return std::string(trim(next_line(rest)));
}

// For critical marks, not for live readings: zero and negative values count as no mark, and the
// ceiling is 1000 degrees. 95000 becomes 95.0.
std::optional<float> read_millidegrees(const std::string& path) {
    std::string text;
    if (read_file_start(path, kAttributeBytes, text) != 0) return std::nullopt;
    const auto value = parse_signed(text);
    if (!value || *value <= 0 || *value > 1000000) return std::nullopt;
    return static_cast<float>(*value) / 1000.0f;
}

bool is_processor_chip(std::string_view name) {
    static constexpr std::array<std::string_view, 6> kProcessorChips = {
        "coretemp", "k10temp", "k8temp", "zenpower", "via_cputemp", "x86_pkg_temp",
    };
    if (std::find(kProcessorChips.begin(), kProcessorChips.end(), name) != kProcessorChips.end()) return true;
    // ARM boards name their zones "cpu_thermal", "cpu0-thermal"...
    return name.substr(0, 3) == "cpu";
}

// "temp3_input" -> 3 with kind "temp".
std::optional<unsigned> input_number(std::string_view name, std::string_view kind) {
    constexpr std::string_view kSuffix = "_input";
    // The size test asks for at least one character between kind and suffix: "temp_input" has 10,
    // exactly 4 + 6, and is refused. It also keeps the two substr() calls in range.
    if (name.size() <= kind.size() + kSuffix.size() || name.substr(0, kind.size()) != kind ||
        name.substr(name.size() - kSuffix.size()) != kSuffix)
        return std::nullopt;
    return numbered_entry(name.substr(0, name.size() - kSuffix.size()), kind);
}

std::vector<std::pair<unsigned, std::string>> numbered_entries(const std::string& directory, std::string_view prefix,
                                                               bool directories_only) {
    std::vector<std::pair<unsigned, std::string>> found;
    auto names = list_directory(directory, directories_only);
    if (!names) return found;
    for (auto& name : names.value()) {
        if (const auto number = numbered_entry(name, prefix)) found.emplace_back(*number, std::move(name));
    }
    // Pairs sort by number first, so "hwmon2" comes before "hwmon10", which sorting by name would
    // reverse.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

std::optional<unsigned> numbered_entry(std::string_view name, std::string_view prefix) {
    // At most nine digits are accepted, so the largest result, 999999999, fits an unsigned int
    // without overflow. A bare prefix has no number and is refused.
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 9 || name.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    unsigned number = 0;
    for (const char c : name.substr(prefix.size())) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    return number;
}

// The name is returned even when no input could be opened or the list is full, so open() still
// leaves out a thermal zone of that type.
std::string SensorList::add_hwmon(const std::string& directory) {
    // Older drivers keep the attributes in the device's directory.
    std::string base = directory + "/";
    std::string chip = first_line(base + "name");
    if (chip.empty()) {
        base = directory + "/device/";
        chip = first_line(base + "name");
    }
    if (chip.empty()) return chip;
    auto names = list_directory(base, false);
    if (!names) return chip;
    std::vector<std::pair<unsigned, bool>> found;  // input number, fan
    for (const auto& name : names.value()) {
        if (const auto number = input_number(name, "temp")) found.emplace_back(*number, false);
        if (const auto number = input_number(name, "fan")) found.emplace_back(*number, true);
    }
    // Temperatures before fans, each in the driver's order.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.second != b.second ? !a.second : a.first < b.first; });
    for (const auto& [number, fan] : found) {
        // Because temperatures were sorted to the front, a device that meets the cap loses its
        // fans first.
        if (inputs_.size() >= kMostInputs) break;
        const std::string stem = (fan ? "fan" : "temp") + std::to_string(number);
        Input input;
        // An input that cannot be opened is skipped before it takes up a place. The open file then
        // stays with the Input for later refreshes.
        if (input.file.open(base + stem + "_input") != 0) continue;
        input.chip = chip;
        input.label = first_line(base + stem + "_label");
        if (input.label.empty()) input.label = stem;
        input.fan = fan;
        if (!fan) {
            // Read once here and copied into each later reading, so a mark that changes afterwards
            // is not noticed.
            input.critical = read_millidegrees(base + stem + "_crit");
            input.processor = is_processor_chip(chip);
        }
        inputs_.push_back(std::move(input));
    }
    return chip;
}

void SensorList::add_thermal_zone(const std::string& directory, const std::string& type) {
    if (inputs_.size() >= kMostInputs) return;
    Input input;
    if (input.file.open(directory + "/temp") != 0) return;
    // A zone has only its type to name it.
    input.chip = type;
    input.processor = is_processor_chip(type);
    // Trip points are "trip_point_<n>_type" and "_temp": the critical one is the mark.
    auto names = list_directory(directory, false);
    if (names) {
        for (const auto& name : names.value()) {
            constexpr std::string_view kType = "_type";
            // 11 is the length of "trip_point_". For "trip_point_0_type" the stem below is
            // "trip_point_0", and its temperature is in "trip_point_0_temp".
            if (name.substr(0, 11) != "trip_point_" || name.size() <= kType.size() ||
                name.substr(name.size() - kType.size()) != kType)
                continue;
            if (first_line(directory + "/" + name) != "critical") continue;
            const std::string stem = name.substr(0, name.size() - kType.size());
            input.critical = read_millidegrees(directory + "/" + stem + "_temp");
            // The first critical point ends the search, even if its temperature could not be read
            // and the mark stays empty.
            break;
        }
    }
    inputs_.push_back(std::move(input));
}

SensorList SensorList::open(const StatsSource& source) {
    SensorList list;
    std::vector<std::string> chips;
    const std::string hwmon = source.path("/sys/class/hwmon");
    for (const auto& [number, name] : numbered_entries(hwmon, "hwmon", true)) {
        (void)number;
        // A device without a name adds an empty string here; zones with an empty type are turned
        // away before the comparison below.
        chips.push_back(list.add_hwmon(hwmon + "/" + name));
    }
    // A thermal zone usually has an hwmon device of its type as well; it is shown once.
    const std::string thermal = source.path("/sys/class/thermal");
    for (const auto& [number, name] : numbered_entries(thermal, "thermal_zone", true)) {
        (void)number;
        const std::string directory = thermal + "/" + name;
        const std::string type = first_line(directory + "/type");
        if (type.empty() || std::find(chips.begin(), chips.end(), type) != chips.end()) continue;
        list.add_thermal_zone(directory, type);
    }
    // An input gives at most one reading, so with this capacity refresh() can clear and refill the
    // vectors without growing them.
    list.temperatures_.reserve(list.inputs_.size());
    list.fans_.reserve(list.inputs_.size());
    list.refresh();
    return list;
}

// Readings keep the order of inputs_, but one that fails leaves no gap, so a position in either
// list can mean another sensor after the next refresh.
void SensorList::refresh() {
    temperatures_.clear();
    fans_.clear();
    std::string text;
    for (const auto& input : inputs_) {
        if (input.file.read_start(kAttributeBytes, text) != 0) continue;
        if (input.fan) {
            const auto rpm = parse_unsigned(text);
            if (!rpm || *rpm > kFastestFan) continue;
            fans_.push_back(FanReading{input.chip, input.label, static_cast<std::uint32_t>(*rpm)});
            continue;
        }
        const auto millidegrees = parse_signed(text);
        // Both bounds are inclusive, and zero or frost is a valid reading here, unlike for a
        // critical mark. 45250 passes and becomes 45.25.
        if (!millidegrees || *millidegrees < kLowestMillidegrees || *millidegrees > kHighestMillidegrees) continue;
        temperatures_.push_back(TemperatureReading{input.chip, input.label, static_cast<float>(*millidegrees) / 1000.0f,
                                                   input.critical, input.processor});
    }
}

}  // namespace quenzar
