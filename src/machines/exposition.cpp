/*
 * Parses a metrics page into samples and labels, copying text just for label values that hold
 * escapes. Exposition::read() moves the page to the heap and feeds it line by line to
 * ExpositionReader, which appends to the page's own vectors and has read_exposition_number() check
 * the values. A sample refers to its labels by start index and count, so the label vector may grow
 * during the read, and label() searches that run. The views last as long as the Exposition that
 * owns the text.
 */
#include "machines/exposition.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "common/translation.hpp"

namespace quenzar {

namespace {

bool name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}
bool name_char(char c) {
    return name_start(c) || (c >= '0' && c <= '9');
}
bool blank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

// Leaves `value` untouched when it returns false. The whole text must be the number: "12abc" fails
// because from_chars stops at the "a", and "1e999" fails as out of range.
bool read_exposition_number(std::string_view text, double& value) {
    if (text.empty()) return false;
    std::string_view body = text;
    bool negative = false;
    // The sign is taken off here because std::from_chars refuses a leading "+".
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    const auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            // Setting bit 0x20 folds ASCII case: "I" (0x49) becomes "i" (0x69), so "Inf" and "NaN"
            // match the lower-case words.
            if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
        }
        return true;
    };
    if (same(body, "inf") || same(body, "infinity")) {
        value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    if (same(body, "nan")) {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (body.empty()) return false;
    double parsed = 0;
    auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), parsed);
    if (error != std::errc{} || end != body.data() + body.size()) return false;
    value = negative ? -parsed : parsed;
    return true;
}

// Walks the page line by line; kept apart from Exposition so that the header stays small.
class ExpositionReader {
public:
    explicit ExpositionReader(Exposition& page) : page_(page) {}

    // A failure can leave labels of the broken line in page_.labels_; read() then drops the whole
    // page.
    Status line(std::string_view line, std::size_t number) {
        std::size_t at = 0;
        while (at < line.size() && blank(line[at])) ++at;
        if (at == line.size() || line[at] == '#') return ok_status();
        const auto fail = [number](const char* what) {
            return Status::fail(tr("riga {}", std::to_string(number)) + ": " + what);
        };
        const std::size_t name_begin = at;
        if (!name_start(line[at])) return fail(tr("nome della serie non valido"));
        while (at < line.size() && name_char(line[at])) ++at;
        ExpositionSample sample;
        sample.name = line.substr(name_begin, at - name_begin);
        // The labels of this sample start at the present end of labels_. With 7 labels stored
        // before and 2 parsed here, first_label is 7 and label_count becomes 9 - 7 = 2.
        sample.first_label = static_cast<std::uint32_t>(page_.labels_.size());
        while (at < line.size() && blank(line[at])) ++at;
        if (at < line.size() && line[at] == '{') {
            ++at;
            for (;;) {
                while (at < line.size() && blank(line[at])) ++at;
                // Tested at the top of the loop, so both "{}" and a comma before the closing
                // brace, as in {a="1",}, are accepted.
                if (at < line.size() && line[at] == '}') {
                    ++at;
                    break;
                }
                const std::size_t label_begin = at;
                if (at >= line.size() || !name_start(line[at])) return fail(tr("etichetta non valida"));
                while (at < line.size() && name_char(line[at])) ++at;
                const std::string_view label_name = line.substr(label_begin, at - label_begin);
                while (at < line.size() && blank(line[at])) ++at;
                if (at >= line.size() || line[at] != '=') return fail(tr("etichetta senza valore"));
                ++at;
                while (at < line.size() && blank(line[at])) ++at;
                if (at >= line.size() || line[at] != '"') return fail(tr("etichetta senza valore"));
                ++at;
                const std::size_t value_begin = at;
                bool escaped = false;
                while (at < line.size() && line[at] != '"') {
                    // A backslash takes the next character with it, so \" does not end the value.
                    // When the backslash is the line's last character, `at` ends one past the
                    // size, which is why the test after the loop is >= and not ==.
                    if (line[at] == '\\') {
                        escaped = true;
                        ++at;
                    }
                    ++at;
                }
                if (at >= line.size()) return fail(tr("valore di etichetta non chiuso"));
                std::string_view value = line.substr(value_begin, at - value_begin);
                ++at;
                if (escaped) value = unescape(value);
                page_.labels_.push_back(ExpositionLabel{label_name, value});
                while (at < line.size() && blank(line[at])) ++at;
                if (at < line.size() && line[at] == ',') {
                    ++at;
                } else if (at < line.size() && line[at] == '}') {
                    ++at;
                    break;
                } else {
                    return fail(tr("etichette non chiuse"));
                }
            }
        }
        sample.label_count = static_cast<std::uint32_t>(page_.labels_.size()) - sample.first_label;
        while (at < line.size() && blank(line[at])) ++at;
        // The value runs to the next blank or the end of the line. A line without one gives an
        // empty text here, which read_exposition_number() refuses.
        const std::size_t number_begin = at;
        while (at < line.size() && !blank(line[at])) ++at;
        if (!read_exposition_number(line.substr(number_begin, at - number_begin), sample.value)) {
            return fail(tr("valore non valido"));
        }
        // A timestamp may follow; the read's own time is what counts.
        page_.samples_.push_back(sample);
        return ok_status();
    }

private:
    // The view returned points into a string held by a deque, where adding at the end does not
    // move earlier elements. A growing vector would move short strings and leave their views
    // dangling.
    std::string_view unescape(std::string_view raw) {
        std::string& out = page_.unescaped_.emplace_back();
        out.reserve(raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '\\' || i + 1 == raw.size()) {
                out += raw[i];
                continue;
            }
            const char next = raw[++i];
            out += next == 'n' ? '\n' : next;
        }
        return out;
    }

    Exposition& page_;
};

Result<Exposition> Exposition::read(std::string text) {
    Exposition page;
    page.text_ = std::make_unique<std::string>(std::move(text));
    // A sample line is some 60 bytes on a node exporter page.
    page.samples_.reserve(page.text_->size() / 64);
    page.labels_.reserve(page.text_->size() / 32);
    ExpositionReader reader(page);
    const std::string_view all = *page.text_;
    std::size_t begin = 0;
    std::size_t number = 1;
    while (begin < all.size()) {
        std::size_t end = all.find('\n', begin);
        if (end == std::string_view::npos) end = all.size();
        std::string_view line = all.substr(begin, end - begin);
        // The reader does not count "\r" as a blank, so on a CRLF page it would become part of the
        // value and make "1\r" fail.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (Status status = reader.line(line, number); !status) return Result<Exposition>::fail(status.error());
        // Without a final newline `end` is size(), so `begin` becomes size() + 1 and the loop
        // ends.
        begin = end + 1;
        ++number;
    }
    return Result<Exposition>::ok(std::move(page));
}

// The first match wins when a name is repeated. A missing label and one with an empty value give
// the same answer.
std::string_view Exposition::label(const ExpositionSample& sample, std::string_view name) const {
    for (std::uint32_t i = 0; i < sample.label_count; ++i) {
        const ExpositionLabel& label = labels_[sample.first_label + i];
        if (label.name == name) return label.value;
    }
    return {};
}

}  // namespace quenzar
