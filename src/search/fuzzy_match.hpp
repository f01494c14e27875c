#pragma once

// The launcher's matching (ui/src/fuzzy.js and launcher-search.js), for the desktop's search: the
// same scores for the same texts, so a tile found in the window is found the same way outside it.
// Text is held as code points; the page counts UTF-16 units, which differ only beyond the BMP.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quenzar::search {

// Lower-cased, without accents or other combining marks: "Éditeur" -> "editeur".
std::u32string fold(std::string_view utf8);

// Typos forgiven in a query word of `length` characters.
int typo_allowance(std::size_t length);

// The fewest edits (insertion, deletion, substitution, swap of neighbours) that turn `query` into
// some beginning of `word`; `limit + 1` when more are needed.
int prefix_distance(std::u32string_view query, std::u32string_view word, int limit);

// A searchable value prepared once.
struct PreparedField {
    std::u32string text;
    std::u32string joined;
    std::vector<std::size_t> starts;
    std::vector<std::u32string> words;
    std::vector<std::uint32_t> masks;
};

PreparedField prepare_field(std::string_view utf8);

// A query prepared once per keystroke; `words` is empty when it holds nothing to look for.
struct PreparedQuery {
    std::vector<std::u32string> words;
    std::u32string joined;
    std::vector<std::uint32_t> masks;
    std::vector<int> allowances;
    bool empty() const { return words.empty(); }
};

PreparedQuery prepare_query(std::string_view utf8);

// How well `query` fits a thing searched by `fields`, the first counting most; 0 when it does not.
// Typos count only in the first `typo_fields` fields.
double score(const PreparedQuery& query, const std::vector<PreparedField>& fields, std::size_t typo_fields);

}  // namespace quenzar::search
