// The launcher's sums and conversions: what is answered, and what is left alone.

#include "search/calculator.hpp"

#include <gtest/gtest.h>

namespace quenzar::search {
namespace {

struct Sum {
    const char* query;
    const char* answer;  // null: not answered
};

void PrintTo(const Sum& sum, std::ostream* out) {
    *out << '"' << sum.query << '"';
}

class Answers : public ::testing::TestWithParam<Sum> {
protected:
    // One calculator for all the cases, made on first use, so the definitions are loaded once and
    // not for each row.
    static Calculator& calculator() {
        static Calculator shared;
        return shared;
    }
};

TEST_P(Answers, AsTheLauncherShowsThem) {
    // The first question waits for the definitions to load.
    const Answer answer = calculator().calculate_within(GetParam().query, std::chrono::seconds(20));
    // A null answer means the launcher must stay silent, which is checked as nullopt and not as an
    // empty string.
    if (GetParam().answer == nullptr) {
        EXPECT_EQ(answer, std::nullopt);
    } else {
        EXPECT_EQ(answer, std::optional<std::string>(GetParam().answer));
    }
}

// Answers use a decimal comma and here at most eight significant digits: 5 GiB is 5368709120
// bytes, so "5368,7091 MB". A lone number such as "2025" is no sum, while "0x1F" is answered with
// 31. "1/0" and "9^9^9^9" are well formed but still get no answer.
INSTANTIATE_TEST_SUITE_P(Table, Answers,
                         ::testing::Values(Sum{"2+3*4", "14"}, Sum{"15% di 80", "12"}, Sum{"sqrt(2)", "1,4142136"},
                                           Sum{"10 km in miglia", "6,2137119 mi"}, Sum{"72 °F in °C", "22,222222 °C"},
                                           Sum{"5 GiB in MB", "5368,7091 MB"}, Sum{"0x1F", "31"}, Sum{"1,5 * 2", "3"},
                                           Sum{"(1+2)^3", "27"}, Sum{"1/0", nullptr}, Sum{"ciao", nullptr},
                                           Sum{"nextcloud", nullptr}, Sum{"2025", nullptr}, Sum{"x+1", nullptr},
                                           Sum{"a b", nullptr}, Sum{"10 ciao in miglia", nullptr},
                                           Sum{"10 km in ciao", nullptr}, Sum{"15% di pizza", nullptr},
                                           Sum{"2+", nullptr}, Sum{"9^9^9^9", nullptr}));

// calculation_of takes just the text, with no Calculator made here. The names include a hyphen, a
// number and a leading "g" that could pass for parts of a sum.
TEST(CalculationOf, LeavesNamesAloneWithoutTheCalculator) {
    for (const char* name : {"jellyfin", "home assistant", "Pi-hole", "relazione 2025", "g cane", "   "})
        EXPECT_EQ(calculation_of(name), std::nullopt) << name;
}

}  // namespace
}  // namespace quenzar::search
