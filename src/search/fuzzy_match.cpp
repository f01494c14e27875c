/*
 * Scores how well a typed query fits the fields of a searchable thing. Texts are first folded and
 * split into words by prepare_field and prepare_query, which also precompute letter masks and typo
 * allowances, so that score only compares. It tries the query word by word, with typos where
 * allowed, and if a word fits nowhere it falls back to comparing the texts with their word breaks
 * removed. The only state kept between calls is the scratch rows of prefix_distance, held per
 * thread.
 */
#include "search/fuzzy_match.hpp"

#include <glib.h>

#include <algorithm>
#include <bit>
#include <memory>

namespace quenzar::search {

namespace {

bool is_letter_or_number(char32_t c) {
    switch (g_unichar_type(static_cast<gunichar>(c))) {
        case G_UNICODE_LOWERCASE_LETTER:
        case G_UNICODE_MODIFIER_LETTER:
        case G_UNICODE_OTHER_LETTER:
        case G_UNICODE_TITLECASE_LETTER:
        case G_UNICODE_UPPERCASE_LETTER:
        case G_UNICODE_DECIMAL_NUMBER:
        case G_UNICODE_LETTER_NUMBER:
        case G_UNICODE_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

std::vector<std::u32string> words_of(const std::u32string& folded) {
    std::vector<std::u32string> words;
    std::u32string current;
    for (char32_t c : folded) {
        if (is_letter_or_number(c)) {
            current.push_back(c);
        } else if (!current.empty()) {
            // The clear after the move matters: a moved-from string is valid but its content is
            // unspecified.
            words.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) words.push_back(std::move(current));
    return words;
}

// One bit per letter or digit a word holds (other characters share the last bit).
std::uint32_t letter_mask(const std::u32string& word) {
    std::uint32_t mask = 0;
    for (char32_t c : word) {
        if (c >= U'a' && c <= U'z') {
            mask |= 1u << (c - U'a');
        } else if (c >= U'0' && c <= U'9') {
            // The ten digits share bits 26 to 30, so 2 and 7 both set bit 28. A shared bit can
            // only hide a difference, which lets a word through to the full comparison but does
            // not reject a good one.
            mask |= 1u << (26 + ((c - U'0') % 5));
        } else {
            mask |= 1u << 31;
        }
    }
    return mask;
}

std::u32string joined_words(const std::vector<std::u32string>& words) {
    std::u32string joined;
    for (const auto& word : words) joined += word;
    return joined;
}

bool starts_with(const std::u32string& text, const std::u32string& prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin());
}

// 4 a whole word, 3 the start of a word, 2 inside one, 0.6 with one typo, 0.3 with two; 0 not at all.
double word_score(const PreparedQuery& query, std::size_t index, const PreparedField& field, bool typos) {
    const std::u32string& word = query.words[index];
    // Query words hold only letters and numbers, so a hit in the text lies inside a single field
    // word.
    if (field.text.find(word) != std::u32string::npos) {
        double best = 2;
        for (const auto& candidate : field.words) {
            if (candidate == word) return 4;
            if (starts_with(candidate, word)) best = 3;
        }
        return best;
    }
    const int allowance = typos ? query.allowances[index] : 0;
    if (allowance == 0) return 0;
    const std::uint32_t mask = query.masks[index];
    int fewest = allowance + 1;
    // Stops at one edit because zero is impossible here: a query word equal to the beginning of a
    // field word would have been found in the text above.
    for (std::size_t i = 0; i < field.words.size() && fewest > 1; ++i) {
        // A cheap lower bound: a letter of the query that the field word lacks costs at least one
        // edit, so more missing bits than the allowance rule the word out before the table is
        // built.
        if (std::popcount(mask & ~field.masks[i]) > allowance) continue;
        fewest = std::min(fewest, prefix_distance(word, field.words[i], allowance));
    }
    if (fewest > allowance) return 0;
    return fewest == 1 ? 0.6 : 0.3;
}

// Whether `joined` stands in the field's joined words from the start of one word across at least two.
bool joined_fits(const std::u32string& joined, const PreparedField& field) {
    for (auto at = field.joined.find(joined); at != std::u32string::npos; at = field.joined.find(joined, at + 1)) {
        // `starts` holds each word's offset in `joined`. For "Next Cloud" it is 0 and 4, so
        // "nextcloud" matches at 0 and ends at 9, past 4, and therefore spans both words. A hit in
        // mid-word, or from the last word, does not count.
        const auto first = std::find(field.starts.begin(), field.starts.end(), at);
        if (first == field.starts.end() || first + 1 == field.starts.end()) continue;
        if (at + joined.size() > *(first + 1)) return true;
    }
    return false;
}

}  // namespace

std::u32string fold(std::string_view utf8) {
    // NFD splits an accented letter into its base and its marks, which lets the loop below drop
    // the marks.
    std::unique_ptr<gchar, decltype(&g_free)> decomposed(
        g_utf8_normalize(utf8.data(), static_cast<gssize>(utf8.size()), G_NORMALIZE_NFD), g_free);
    std::u32string folded;
    if (!decomposed) return folded;  // not valid UTF-8
    for (const gchar* p = decomposed.get(); *p != '\0'; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (g_unichar_ismark(c)) continue;
        folded.push_back(static_cast<char32_t>(g_unichar_tolower(c)));
    }
    return folded;
}

int typo_allowance(std::size_t length) {
    if (length >= 8) return 2;
    if (length >= 4) return 1;
    return 0;
}

// Edit distance with neighbour swaps, kept in three rows: `current` for the query letters so far,
// `previous` for one letter fewer, `before` for two fewer, which the swap case needs. "fierfox"
// against "firefox" gives 1, as "er" and "re" are one swap.
int prefix_distance(std::u32string_view query, std::u32string_view word, int limit) {
    const std::size_t n = query.size();
    // A beginning longer than the query by more than `limit` would need too many insertions, so
    // the columns end there.
    const std::size_t m = std::min(word.size(), n + static_cast<std::size_t>(limit));
    if (static_cast<long>(m) < static_cast<long>(n) - limit) return limit + 1;
    thread_local std::vector<int> before, previous, current;
    before.assign(m + 1, 0);
    previous.assign(m + 1, 0);
    current.assign(m + 1, 0);
    for (std::size_t j = 0; j <= m; ++j) previous[j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= n; ++i) {
        const char32_t q = query[i - 1];
        current[0] = static_cast<int>(i);
        int row_best = static_cast<int>(i);
        for (std::size_t j = 1; j <= m; ++j) {
            const char32_t w = word[j - 1];
            int best = previous[j - 1] + (q == w ? 0 : 1);
            best = std::min(best, previous[j] + 1);
            best = std::min(best, current[j - 1] + 1);
            if (i > 1 && j > 1 && q == word[j - 2] && query[i - 2] == w) best = std::min(best, before[j - 2] + 1);
            current[j] = best;
            row_best = std::min(row_best, best);
        }
        // Giving up early is sound even though a swap reads two rows back: a row's best is at most
        // one above the row before it, and the swap adds an edit of its own.
        if (row_best > limit) return limit + 1;
        std::swap(before, previous);
        // The oldest row becomes the next `current` and is overwritten, so nothing is reallocated
        // inside the loop.
        std::swap(previous, current);
    }
    int best = limit + 1;
    const std::size_t from = n > static_cast<std::size_t>(limit) ? n - static_cast<std::size_t>(limit) : 0;
    // The minimum over the last row lets the query match any beginning of the word. Columns before
    // `from` are more than `limit` letters short of the query and cannot win.
    for (std::size_t j = from; j <= m; ++j) best = std::min(best, previous[j]);
    return best;
}

// Keeps `words`, `starts` and `masks` parallel, one entry per word in the same order; word_score
// and joined_fits index them on that assumption.
PreparedField prepare_field(std::string_view utf8) {
    PreparedField field;
    field.text = fold(utf8);
    field.words = words_of(field.text);
    std::size_t at = 0;
    for (const auto& word : field.words) {
        field.starts.push_back(at);
        at += word.size();
        field.masks.push_back(letter_mask(word));
    }
    field.joined = joined_words(field.words);
    return field;
}

PreparedQuery prepare_query(std::string_view utf8) {
    PreparedQuery query;
    query.words = words_of(fold(utf8));
    query.joined = joined_words(query.words);
    for (const auto& word : query.words) {
        query.masks.push_back(letter_mask(word));
        query.allowances.push_back(typo_allowance(word.size()));
    }
    return query;
}

// Each query word takes its best field, with weights 1, 1/2, 1/4 and so on, and the results add
// up. "fire fox" on a first field "Firefox" gives 3 + 2 = 5, while a whole word in the second
// field gives 4 / 2 = 2. A query without words scores 0.
double score(const PreparedQuery& query, const std::vector<PreparedField>& fields, std::size_t typo_fields) {
    double total = 0;
    for (std::size_t w = 0; w < query.words.size(); ++w) {
        double best = 0;
        double weight = 1;
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const double fit = word_score(query, w, fields[f], f < typo_fields) * weight;
            if (fit > best) best = fit;
            weight /= 2;
        }
        // Every query word has to fit somewhere; one miss discards the sum and leaves the thing to
        // the joined comparison below.
        if (best == 0) {
            total = 0;
            break;
        }
        total += best;
    }
    if (total > 0) return total;
    double weight = 1;
    // Catches word breaks put elsewhere: "nextc loud" on "Next Cloud" with typos off fails at
    // "nextc", but joined it is found and gives 2 * 2 = 4 in the first field. A single query word
    // must pass the stricter joined_fits. The first fitting field decides, as later ones weigh
    // less.
    for (const auto& field : fields) {
        const bool fits = query.words.size() > 1 ? field.joined.find(query.joined) != std::u32string::npos
                                                 : joined_fits(query.joined, field);
        if (fits) return 2 * static_cast<double>(query.words.size()) * weight;
        weight /= 2;
    }
    return 0;
}

}  // namespace quenzar::search
