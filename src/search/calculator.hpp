#pragma once

// Sums and unit conversions for the launcher and the desktop's search, by libqalculate: "2+3*4",
// "15% di 80", "sqrt(2)", "10 km in miglia", "72 °F in °C", "5 GiB in MB", "0x1F". Only what reads
// as a sum or a conversion is answered; names and words ("nextcloud", "ciao") are not, though
// libqalculate would make units and constants of their letters.
//
// libqalculate takes a few hundred milliseconds to load its definitions and is not thread-safe:
// it lives on a thread of its own, started by the first question (or by warm_up), and answers
// one question at a time.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quenzar::search {

// What the text asks libqalculate in its own words ("15% di 80" -> "(15/100)*(80)", "in miglia"
// -> "to mi"), or nothing when it does not read as a sum or a conversion. Pure text rules.
std::optional<std::string> calculation_of(const std::string& query);

using Answer = std::optional<std::string>;

class Calculator {
public:
    Calculator() = default;
    ~Calculator();
    Calculator(const Calculator&) = delete;
    Calculator& operator=(const Calculator&) = delete;

    // Starts loading the definitions on the worker, if not yet started.
    void warm_up();
    // Answers on the worker thread: the answer as the launcher shows it ("14", "6,2137119 mi"),
    // or nothing.
    void calculate(const std::string& query, std::function<void(Answer)> done);
    // The same, waiting at most `limit`; nothing when the answer is not there by then.
    Answer calculate_within(const std::string& query, std::chrono::milliseconds limit);

private:
    void start();
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace quenzar::search
