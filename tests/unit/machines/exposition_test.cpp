/*
 * Metrics pages in the Prometheus text format are parsed by Exposition::read, and the resulting
 * samples are checked by name, label and value. A large stored page covers realistic content,
 * including escapes, special numbers and histograms. Short inline pages then isolate single line
 * shapes, the effect of moving a parsed page, and input that must be refused with the number of
 * the bad line.
 */
#include "machines/exposition.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace quenzar {
namespace {

// A file that cannot be opened yields an empty string, which the caller's size check turns into a
// failure.
std::string fixture(const char* name) {
    std::ifstream file(std::string(QUENZAR_FIXTURES_DIR) + "/machines/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Gives the first match in page order, or null. An empty label matches on the name alone, so the
// value is then ignored. The pointer leads into the page's samples and is good only while the page
// lives.
const ExpositionSample* find(const Exposition& page, std::string_view name, std::string_view label = {},
                             std::string_view value = {}) {
    for (const auto& sample : page.samples()) {
        if (sample.name == name && (label.empty() || page.label(sample, label) == value)) return &sample;
    }
    return nullptr;
}

TEST(Exposition, ReadsARealSizedNodeExporterPage) {
    const std::string text = fixture("node-exporter.txt");
    ASSERT_GT(text.size(), 290'000u);
    auto page = Exposition::read(text);
    ASSERT_TRUE(page) << page.error();
    // Every line but comments and blanks is a sample.
    EXPECT_EQ(page.value().samples().size(), 3279u);

    const Exposition& read = page.value();
    const auto* cpu = find(read, "node_cpu_seconds_total", "mode", "user");
    ASSERT_NE(cpu, nullptr);
    // Many samples share this name and mode; the first in the page is the one for CPU 0.
    EXPECT_EQ(read.label(*cpu, "cpu"), "0");
    EXPECT_DOUBLE_EQ(cpu->value, 1000);
    EXPECT_EQ(std::count_if(read.samples().begin(), read.samples().end(),
                            [](const auto& s) { return s.name == "node_cpu_seconds_total"; }),
              64);

    // Escapes: a quote, a backslash and a newline.
    const auto* uname = find(read, "node_uname_info");
    ASSERT_NE(uname, nullptr);
    EXPECT_EQ(read.label(*uname, "version"), "#1 SMP PREEMPT_DYNAMIC Debian 6.1.119-1 \"bookworm\" \\ x\ny");
    EXPECT_EQ(read.label(*uname, "nodename"), "nas");

    EXPECT_TRUE(
        std::isnan(find(read, "node_hwmon_temp_celsius", "chip", "pci0000:00_0000:00:1d_0_0000:3d:00_0")->value));
    // Infinities compare equal to themselves, so plain equality works here, while the NaN above
    // needs std::isnan.
    EXPECT_EQ(find(read, "node_scrape_collector_duration_seconds", "collector", "cpu")->value, INFINITY);
    EXPECT_EQ(find(read, "node_scrape_collector_duration_seconds", "collector", "meminfo")->value, -INFINITY);
    // A timestamp after the value is not the value.
    EXPECT_DOUBLE_EQ(find(read, "node_scrape_collector_duration_seconds", "collector", "diskstats")->value, 0.000312);

    // Histograms: each bucket a sample, +Inf among the label values.
    const auto* top = find(read, "node_disk_io_time_seconds_histogram_bucket", "le", "+Inf");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(read.label(*top, "device"), "sda");
    EXPECT_DOUBLE_EQ(find(read, "node_disk_io_time_seconds_histogram_count")->value, 200);
    EXPECT_DOUBLE_EQ(find(read, "go_gc_duration_seconds", "quantile", "1")->value, 0.000512);
}

TEST(Exposition, ViewsSurviveAMoveOfAShortPage) {
    // These 11 characters fit the inline buffer that common std::string implementations use for
    // short text. Moving such a string copies the characters to a new address, so views into the
    // old object would no longer follow the text.
    auto page = Exposition::read("a{b=\"c\"} 1\n");
    ASSERT_TRUE(page);
    Exposition moved = std::move(page.value());
    ASSERT_EQ(moved.samples().size(), 1u);
    EXPECT_EQ(moved.samples()[0].name, "a");
    EXPECT_EQ(moved.label(moved.samples()[0], "b"), "c");
}

TEST(Exposition, LinesOfEveryShape) {
    struct Case {
        const char* line;
        const char* name;
        double value;
        const char* label;
        const char* label_value;
    };
    // The spaced line combines blanks around every token, a comma after the last label and an
    // exponent: 2.5e3 reads as 2500. In the brace line, the } and the comma sit inside quotes and
    // so belong to the value of path. The last line's second number is a timestamp, negative here,
    // and the value stays 5.
    const Case cases[] = {
        {"up 1", "up", 1, "", ""},
        {"  spaced  {  a = \"x\" , b=\"y\" , }  2.5e3  ", "spaced", 2500, "b", "y"},
        {"windows 7\r", "windows", 7, "", ""},
        {"empty_labels{} -3", "empty_labels", -3, "", ""},
        {"brace{path=\"a}b,c=\\\"d\"} 4", "brace", 4, "path", "a}b,c=\"d"},
        {"ns:metric_total{x=\"\"} +12", "ns:metric_total", 12, "x", ""},
        {"timestamped 5 -1700000000", "timestamped", 5, "", ""},
    };
    for (const auto& c : cases) {
        // The comment and the blank line must add no samples. No newline follows the case, so each
        // one also checks a last line that simply ends.
        auto page = Exposition::read(std::string("# TYPE x counter\n\n") + c.line);
        ASSERT_TRUE(page) << c.line << ": " << page.error();
        ASSERT_EQ(page.value().samples().size(), 1u) << c.line;
        const auto& sample = page.value().samples()[0];
        EXPECT_EQ(sample.name, c.name) << c.line;
        EXPECT_DOUBLE_EQ(sample.value, c.value) << c.line;
        // An empty label name marks a case with no label to check; an empty label_value is still
        // compared, as for x="".
        if (*c.label) {
            EXPECT_EQ(page.value().label(sample, c.label), c.label_value) << c.line;
        }
    }
}

TEST(Exposition, RefusesWhatIsNotAPage) {
    // Among these are an unclosed quote, a label without a value, a word or nothing where the
    // number belongs, a missing comma between labels, and a name starting with a digit.
    const char* pages[] = {
        "<html><body>Not found</body></html>", "metric{a=\"open} 1", "metric{a} 1", "metric one", "metric",
        "metric{a=\"b\" c=\"d\"} 1",           "9metric 1",
    };
    for (const char* text : pages) {
        auto page = Exposition::read(std::string("ok 1\n") + text + "\n");
        ASSERT_FALSE(page) << text;
        EXPECT_NE(page.error().find("riga 2"), std::string::npos) << page.error();
    }
}

}  // namespace
}  // namespace quenzar
