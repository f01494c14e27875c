#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quenzar {

// A reply whose long strings travel beside its JSON instead of inside it, for the page bridge:
//   "p" <length of the strings> ":" <the strings, one after another> <JSON text>
// where the JSON text holds each moved string as "\u0000<offset>,<length>" into the strings
// before it. The page then takes slices of the one reply string it got instead of having
// JSON.parse copy megabytes of data URLs character by character.
//
// Only string values of at least `min_length` printable ASCII characters without escapes move
// (so offsets in bytes are offsets in the page's UTF-16 units too); object keys never do.
// Answers nothing when no string would move, or when a string of the reply itself starts with
// U+0000 and could be taken for a moved one: such replies travel as plain JSON.
// `json` must be JSON text as json_text writes it.
std::optional<std::string> pack_long_strings(std::string_view json, std::size_t min_length);

}  // namespace quenzar
