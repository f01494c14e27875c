#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace quenzar {

// One label of a sample; both views point into the page or into the reader's own copies of
// values that held escapes.
struct ExpositionLabel {
    std::string_view name;
    std::string_view value;
};

struct ExpositionSample {
    std::string_view name;
    std::uint32_t first_label = 0;
    std::uint32_t label_count = 0;
    double value = 0;
};

// A page in the Prometheus text exposition format, read once: every sample with its labels.
// Comments (HELP, TYPE and any other) are skipped, timestamps ignored, NaN and ±Inf kept as such.
class Exposition {
public:
    // Reads `text`; a line that is not a sample ends the read with its line number.
    static Result<Exposition> read(std::string text);

    const std::vector<ExpositionSample>& samples() const { return samples_; }
    // The value of `label` on `sample`; empty when it has none.
    std::string_view label(const ExpositionSample& sample, std::string_view name) const;

private:
    // On the heap: the views stay valid when the page is moved, short texts too.
    std::unique_ptr<std::string> text_;
    std::vector<ExpositionSample> samples_;
    std::vector<ExpositionLabel> labels_;
    std::deque<std::string> unescaped_;

    friend class ExpositionReader;
};

// Reads a number as the format writes it: decimal or exponent, NaN, +Inf, -Inf.
bool read_exposition_number(std::string_view text, double& value);

}  // namespace quenzar
