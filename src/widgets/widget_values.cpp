/*
 * Turns a JSON value from a service's answer into the Italian text a user reads. A mapping's path
 * is parsed once into steps, those steps are walked through an answer to reach a value, and that
 * value is formatted by the chosen format. The private helpers each build one piece of text, and
 * most numbers pass through one number writer so that grouping and the decimal comma stay uniform.
 * Bad paths and unsuitable values come back as error results with a translated message, while a
 * path that leads nowhere gives a null pointer. Nothing is kept between calls.
 */
#include "widget_values.hpp"

#include <glib.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/translation.hpp"

namespace quenzar {

namespace {

using nlohmann::json;

// Larger numbers are written with an exponent rather than hundreds of digits.
constexpr double kPlainLimit = 1e21;

// Takes bare digits, with no sign or decimals, since each character counts as a digit. The first
// group takes what is left over from threes: "1234" has a lead of 1 and gives "1.234", while
// "123456" has a lead of 3 and gives "123.456".
std::string group_digits(std::string_view digits) {
    std::string grouped;
    const std::size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i >= lead && (i - lead) % 3 == 0) grouped += '.';
        grouped += digits[i];
    }
    return grouped;
}

// A number or a string holding one; nullopt for anything else.
std::optional<double> numeric(const json& value) {
    if (value.is_number()) {
        const double number = value.get<double>();
        return std::isfinite(number) ? std::optional(number) : std::nullopt;
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        // g_ascii_strtod would skip leading blanks, so they are refused here to keep " 12" from
        // passing as a number.
        if (text.empty() || g_ascii_isspace(text.front())) return std::nullopt;
        char* end = nullptr;
        const double number = g_ascii_strtod(text.c_str(), &end);
        // The whole text has to be consumed, so "12 GB" is refused. The finite check turns away
        // "nan", "inf" and texts that overflow, such as "1e999".
        if (end == nullptr || *end != '\0' || !std::isfinite(number)) return std::nullopt;
        return number;
    }
    return std::nullopt;
}

// Powers of 1000 with their unit names, the plain unit first.
std::string scaled_units(double value, const std::array<const char*, 7>& units) {
    std::size_t unit = 0;
    double magnitude = std::fabs(value);
    // The limit is 999.95 and not 1000 because one decimal is shown: 999960 bytes become 999.96
    // kB, which would round to "1.000 kB", so one more division gives "1 MB". Values past the last
    // unit stay in it.
    while (magnitude >= 999.95 && unit + 1 < units.size()) {
        magnitude /= 1000;
        value /= 1000;
        ++unit;
    }
    return italian_number(value, unit == 0 ? 0 : 1) + " " + units[unit];
}

std::string plural(long long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Positive seconds lie in the future, negative ones in the past. Each limit comes a little before
// the next unit is full and rounding fills the gap: 23 hours is past the 22-hour limit, 0.96 days
// rounds to 1, and the text is "tra 1 giorno" or "1 giorno fa".
std::string relative_text(double seconds) {
    const double magnitude = std::fabs(seconds);
    if (magnitude < 45) return "adesso";
    std::string amount;
    if (magnitude < 45 * 60) {
        amount = plural(std::max(1LL, std::llround(magnitude / 60)), "minuto", "minuti");
    } else if (magnitude < 22 * 3600) {
        amount = plural(std::max(1LL, std::llround(magnitude / 3600)), "ora", "ore");
    } else if (magnitude < 26 * 86400) {
        amount = plural(std::max(1LL, std::llround(magnitude / 86400)), "giorno", "giorni");
    } else if (magnitude < 320 * 86400) {
        amount = plural(std::max(1LL, std::llround(magnitude / (30.44 * 86400))), "mese", "mesi");
    } else {
        amount = plural(std::max(1LL, std::llround(magnitude / (365.25 * 86400))), "anno", "anni");
    }
    return seconds > 0 ? "tra " + amount : amount + " fa";
}

std::string duration_text(double seconds) {
    const bool negative = seconds < 0;
    // Rounding to whole seconds comes before the split, so a carry reaches the larger units: 59.6
    // becomes 60 and gives "1 min". The caller bounds the size, because llround has no defined
    // result for a value outside long long.
    auto left = static_cast<unsigned long long>(std::llround(std::fabs(seconds)));
    static constexpr std::array<std::pair<unsigned long long, const char*>, 4> units{
        {{86400, "g"}, {3600, "h"}, {60, "min"}, {1, "s"}}};
    std::string text;
    int parts = 0;
    for (const auto& [size, name] : units) {
        const unsigned long long count = left / size;
        left %= size;
        // The two largest units that the duration holds, the second even when it is nought.
        if (parts == 0 && count == 0) continue;
        // A zero right after the largest unit ends the text: 3600 gives "1 h", and 86700 gives "1
        // g" without its five minutes. 7500 holds both units and gives "2 h 5 min".
        if (parts == 1 && count == 0) break;
        if (!text.empty()) text += ' ';
        text += group_digits(std::to_string(count)) + " " + name;
        if (++parts == 2) break;
    }
    if (text.empty()) text = "0 s";
    return negative ? "-" + text : text;
}

// Seconds since the epoch: a number (milliseconds when it is too large for seconds) or an
// ISO 8601 text.
std::optional<double> epoch_seconds(const json& value) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        GTimeZone* utc = g_time_zone_new_utc();
        // The UTC zone applies to a text without an offset; one that carries its own offset keeps
        // it.
        GDateTime* parsed = g_date_time_new_from_iso8601(text.c_str(), utc);
        if (parsed == nullptr) {
            // A date alone is midnight, local time.
            std::string midnight = text + "T00:00:00";
            GTimeZone* local = g_time_zone_new_local();
            parsed = g_date_time_new_from_iso8601(midnight.c_str(), local);
            g_time_zone_unref(local);
        }
        g_time_zone_unref(utc);
        if (parsed == nullptr) {
            // Numbers in strings come last, so a compact date such as "20240501" is read as a date
            // before it could count as seconds. Above 1e11 the number is taken as milliseconds:
            // "1700000000000" becomes 1700000000 seconds.
            if (auto number = numeric(value)) return *number > 1e11 ? *number / 1000 : *number;
            return std::nullopt;
        }
        const double seconds =
            static_cast<double>(g_date_time_to_unix(parsed)) + g_date_time_get_microsecond(parsed) / 1e6;
        g_date_time_unref(parsed);
        return seconds;
    }
    if (value.is_number()) {
        const double number = value.get<double>();
        if (!std::isfinite(number)) return std::nullopt;
        return number > 1e11 ? number / 1000 : number;
    }
    return std::nullopt;
}

std::string date_text(double seconds) {
    // Rounding down keeps times before 1970 in the right second: -0.5 belongs to second -1, where
    // a plain cast would give 0. The result is null for a time GDateTime cannot represent.
    GDateTime* time = g_date_time_new_from_unix_local(static_cast<gint64>(std::floor(seconds)));
    if (time == nullptr) return {};
    gchar* text = g_date_time_format(time, "%d/%m/%Y %H:%M");
    std::string result = text != nullptr ? text : "";
    g_free(text);
    g_date_time_unref(time);
    return result;
}

}  // namespace

std::optional<ValueFormat> value_format_named(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, ValueFormat>, 9> names{{
        {"text", ValueFormat::text},
        {"number", ValueFormat::number},
        {"float", ValueFormat::floating},
        {"percent", ValueFormat::percent},
        {"bytes", ValueFormat::bytes},
        {"bitrate", ValueFormat::bitrate},
        {"date", ValueFormat::date},
        {"relativeDate", ValueFormat::relative_date},
        {"duration", ValueFormat::duration},
    }};
    for (const auto& [known, format] : names) {
        if (known == name) return format;
    }
    return std::nullopt;
}

// The number is rounded by printf and then taken apart as text, so the digits shown are the
// rounded ones. With two decimals, -1234.5 prints as "1234.50", splits into "1234" and "50", loses
// the last zero and ends as "-1.234,5".
std::string italian_number(double value, int decimals, bool fixed) {
    if (!std::isfinite(value)) return "—";
    if (std::fabs(value) >= kPlainLimit) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.3g", value);
        std::string text = buffer;
        for (char& c : text) {
            if (c == '.') c = ',';
        }
        return text;
    }
    char buffer[64];
    // The absolute value is printed because group_digits would count a minus as a digit; the sign
    // is put back at the end.
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, std::fabs(value));
    std::string text = buffer;
    std::string whole = text;
    std::string fraction;
    if (auto point = text.find('.'); point != std::string::npos) {
        whole = text.substr(0, point);
        fraction = text.substr(point + 1);
    }
    if (!fixed) {
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    }
    // Judged on the rounded digits, so that -0.001 with two decimals gives "0" and not "-0".
    const bool zero =
        whole.find_first_not_of('0') == std::string::npos && fraction.find_first_not_of('0') == std::string::npos;
    std::string result = (value < 0 && !zero) ? "-" : "";
    result += group_digits(whole);
    if (!fraction.empty()) result += "," + fraction;
    return result;
}

Result<FieldPath> parse_field_path(const json& field) {
    FieldPath path;
    if (field.is_string()) {
        const auto& text = field.get_ref<const std::string&>();
        std::string step;
        bool bracket = false;
        // Closes the current step and adds it to the path. An empty step passes only where the
        // caller has just seen "]", as at the dot in "items[0].name"; elsewhere it marks a
        // malformed path such as "a..b" or "a.".
        const auto push = [&](bool allow_empty) -> bool {
            if (step.empty()) return allow_empty;
            FieldPath::Step parsed{step, std::nullopt};
            // At most nine digits become an index, so stoul cannot overflow. A longer run of
            // digits stays a plain member name. The text is kept as the key in both cases, since
            // an object may have a member called "0".
            if (step.find_first_not_of("0123456789") == std::string::npos && step.size() < 10) {
                parsed.index = static_cast<std::size_t>(std::stoul(step));
            }
            path.steps.push_back(std::move(parsed));
            step.clear();
            return true;
        };
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (!bracket && c == '.') {
                if (!push(i > 0 && text[i - 1] == ']'))
                    return Result<FieldPath>::fail(tr("campo non valido: {}", text));
            } else if (!bracket && c == '[') {
                if (!push(i > 0 && text[i - 1] == ']'))
                    return Result<FieldPath>::fail(tr("campo non valido: {}", text));
                bracket = true;
            } else if (bracket && c == ']') {
                if (step.empty() || !push(false)) return Result<FieldPath>::fail(tr("campo non valido: {}", text));
                bracket = false;
            } else {
                // Inside brackets a dot lands here too, so "a[b.c]" reaches a member whose name
                // contains a dot.
                step += c;
            }
        }
        if (bracket || (!push(!text.empty() && text.back() == ']')) || path.steps.empty()) {
            return Result<FieldPath>::fail(tr("campo non valido: {}", text));
        }
        path.text = text;
        return Result<FieldPath>::ok(std::move(path));
    }
    if (field.is_object()) {
        // One member per level, down to a name or an index.
        const json* level = &field;
        while (level->is_object()) {
            if (level->size() != 1) return Result<FieldPath>::fail(tr("campo non valido: {}", field.dump()));
            const auto member = level->begin();
            // A member name gets no index even when it is made of digits, so it cannot select a
            // list element; the innermost value can.
            path.steps.push_back(FieldPath::Step{member.key(), std::nullopt});
            level = &member.value();
        }
        if (level->is_string()) {
            // The innermost string is itself a dotted path: { "data": "items.0" } yields the steps
            // data, items and 0.
            auto rest = parse_field_path(*level);
            if (!rest) return Result<FieldPath>::fail(tr("campo non valido: {}", field.dump()));
            for (auto& step : rest.value().steps) path.steps.push_back(std::move(step));
        } else if (level->is_number_integer() && level->get<std::int64_t>() >= 0) {
            const auto index = level->get<std::uint64_t>();
            path.steps.push_back(FieldPath::Step{std::to_string(index), static_cast<std::size_t>(index)});
        } else {
            return Result<FieldPath>::fail(tr("campo non valido: {}", field.dump()));
        }
        for (const auto& step : path.steps) {
            if (!path.text.empty()) path.text += '.';
            path.text += step.key;
        }
        return Result<FieldPath>::ok(std::move(path));
    }
    return Result<FieldPath>::fail(tr("campo non valido"));
}

// The pointer leads into `document` and is valid only while that lives unchanged. A path without
// steps gives the document itself, and a member holding null gives a pointer to that null, which
// format_value reports as empty.
const json* find_field(const json& document, const FieldPath& path) {
    const json* here = &document;
    for (const auto& step : path.steps) {
        if (here->is_array()) {
            // The bound is checked first because the const operator[] of a JSON array does not
            // check it.
            if (!step.index || *step.index >= here->size()) return nullptr;
            here = &(*here)[*step.index];
        } else if (here->is_object()) {
            const auto found = here->find(step.key);
            if (found == here->end()) return nullptr;
            here = &*found;
        } else {
            return nullptr;
        }
    }
    return here;
}

Result<std::string> format_value(const json& value, ValueFormat format, double scale, std::string_view field,
                                 std::chrono::system_clock::time_point now) {
    const std::string name(field);
    if (value.is_null()) return Result<std::string>::fail(tr("campo {} vuoto", name));
    if (value.is_object() || value.is_array()) {
        return Result<std::string>::fail(tr("campo {} non è un valore semplice", name));
    }
    const auto not_number = [&] { return Result<std::string>::fail(tr("campo {} non è un numero", name)); };
    switch (format) {
        case ValueFormat::text:
            if (value.is_string()) return Result<std::string>::ok(value.get<std::string>());
            if (value.is_boolean()) return Result<std::string>::ok(value.get<bool>() ? "sì" : "no");
            // Unscaled integers are written as they stand, ungrouped, which suits identifiers and
            // years.
            if (scale == 1 && (value.is_number_integer())) return Result<std::string>::ok(value.dump());
            return Result<std::string>::ok(italian_number(value.get<double>() * scale, 6));
        case ValueFormat::number: {
            // Unscaled integers skip double, which loses units above 2^53: 9007199254740993 keeps
            // its last digit. Unsigned is tested first because is_number_integer also holds for
            // unsigned values, and the largest do not fit int64_t.
            if (scale == 1 && value.is_number_unsigned()) {
                return Result<std::string>::ok(group_digits(std::to_string(value.get<std::uint64_t>())));
            }
            if (scale == 1 && value.is_number_integer()) {
                const auto number = value.get<std::int64_t>();
                const std::string digits = std::to_string(number);
                // The minus is cut from the text rather than the number negated, which would
                // overflow for the smallest int64_t.
                return Result<std::string>::ok(number < 0 ? "-" + group_digits(digits.substr(1))
                                                          : group_digits(digits));
            }
            const auto number = numeric(value);
            if (!number) return not_number();
            return Result<std::string>::ok(italian_number(*number * scale, 2));
        }
        case ValueFormat::floating: {
            const auto number = numeric(value);
            if (!number) return not_number();
            return Result<std::string>::ok(italian_number(*number * scale, 2, true));
        }
        case ValueFormat::percent: {
            const auto number = numeric(value);
            if (!number) return not_number();
            // The value counts as a percentage already; a fraction needs a scale of 100, which
            // turns 0.125 into "12,5 %".
            return Result<std::string>::ok(italian_number(*number * scale, 1) + " %");
        }
        case ValueFormat::bytes: {
            const auto number = numeric(value);
            if (!number) return not_number();
            return Result<std::string>::ok(scaled_units(*number * scale, {"B", "kB", "MB", "GB", "TB", "PB", "EB"}));
        }
        case ValueFormat::bitrate: {
            const auto number = numeric(value);
            if (!number) return not_number();
            // Bytes per second need a scale of 8: 512500 becomes 4100000 and is written "4,1
            // Mbit/s".
            return Result<std::string>::ok(
                scaled_units(*number * scale, {"bit/s", "kbit/s", "Mbit/s", "Gbit/s", "Tbit/s", "Pbit/s", "Ebit/s"}));
        }
        case ValueFormat::duration: {
            const auto number = numeric(value);
            // The limit applies after scaling and keeps the rounding in duration_text within long
            // long.
            if (!number || std::fabs(*number * scale) > 1e15) return not_number();
            return Result<std::string>::ok(duration_text(*number * scale));
        }
        case ValueFormat::date:
        case ValueFormat::relative_date: {
            auto seconds = epoch_seconds(value);
            // Dates ignore `scale`. The limit keeps the later conversions to whole numbers in
            // range.
            if (!seconds || std::fabs(*seconds) > 1e13) {
                return Result<std::string>::fail(tr("campo {} non è una data", name));
            }
            if (format == ValueFormat::date) return Result<std::string>::ok(date_text(*seconds));
            const double at_now = std::chrono::duration<double>(now.time_since_epoch()).count();
            return Result<std::string>::ok(relative_text(*seconds - at_now));
        }
    }
    return Result<std::string>::fail(tr("formato sconosciuto"));
}

}  // namespace quenzar
