// One launcher keystroke's answer from the calculator, warm (definitions loaded): the native part
// of what the page waits for after a key in a sum. Medians of repeated runs over a set of queries
// (sums, conversions, and names that are turned away before libqalculate).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "search/calculator.hpp"

int main() {
    using Clock = std::chrono::steady_clock;
    quenzar::search::Calculator calculator;
    // Loads the definitions: not part of a keystroke.
    calculator.calculate_within("1+1", std::chrono::seconds(30));
    const char* queries[] = {"2+3*4", "15% di 80", "sqrt(2)", "10 km in miglia", "72 °F in °C", "5 GiB in MB",
                             "0x1F",  "nextcloud", "ciao"};
    constexpr int kRuns = 7;
    constexpr int kRepeats = 50;
    std::vector<double> medians;
    for (int run = 0; run < kRuns; ++run) {
        std::vector<double> times;
        for (int repeat = 0; repeat < kRepeats; ++repeat) {
            for (const char* query : queries) {
                const auto start = Clock::now();
                calculator.calculate_within(query, std::chrono::seconds(5));
                times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        }
        std::sort(times.begin(), times.end());
        medians.push_back(times[times.size() * 95 / 100]);
    }
    std::sort(medians.begin(), medians.end());
    std::printf("calculator keystroke, 95th percentile over %zu queries, median of %d runs: %.3f ms (target 4 ms)\n",
                std::size(queries), kRuns, medians[kRuns / 2]);
    return 0;
}
