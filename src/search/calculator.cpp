#include "search/calculator.hpp"

#include <libqalculate/qalculate.h>
#include <mpfr.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <regex>
#include <set>

namespace quenzar::search {

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Italian names of common units, as libqalculate knows them.
const std::map<std::string, std::string>& italian_units() {
    static const std::map<std::string, std::string> units = {
        {"miglia", "mi"},  {"miglio", "mi"},      {"chilometri", "km"},  {"chilometro", "km"},  {"metri", "m"},
        {"metro", "m"},    {"centimetri", "cm"},  {"centimetro", "cm"},  {"millimetri", "mm"},  {"millimetro", "mm"},
        {"pollici", "in"}, {"pollice", "in"},     {"piedi", "ft"},       {"piede", "ft"},       {"iarde", "yd"},
        {"iarda", "yd"},   {"chilogrammi", "kg"}, {"chilogrammo", "kg"}, {"chili", "kg"},       {"grammi", "g"},
        {"grammo", "g"},   {"libbre", "lb"},      {"libbra", "lb"},      {"once", "oz"},        {"oncia", "oz"},
        {"litri", "L"},    {"litro", "L"},        {"millilitri", "mL"},  {"galloni", "gal"},    {"gallone", "gal"},
        {"ore", "h"},      {"ora", "h"},          {"minuti", "min"},     {"minuto", "min"},     {"secondi", "s"},
        {"secondo", "s"},  {"giorni", "d"},       {"giorno", "d"},       {"settimane", "week"}, {"settimana", "week"},
        {"anni", "yr"},    {"anno", "yr"},        {"gradi", "deg"},      {"grado", "deg"},      {"ettari", "ha"},
        {"ettaro", "ha"},  {"nodi", "kn"},        {"nodo", "kn"},
    };
    return units;
}

// Words a sum may hold: functions and constants.
const std::set<std::string>& sum_words() {
    static const std::set<std::string> words = {"sqrt", "cbrt", "sin",   "cos", "tan", "asin", "acos", "atan",
                                                "log",  "ln",   "log10", "abs", "exp", "pi",   "mod",  "radice"};
    return words;
}

std::string with_italian_units(const std::string& text) {
    static const std::regex word(R"([A-Za-z]+)");
    std::string out;
    auto last = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), word), end; it != end; ++it) {
        out.append(last, (*it)[0].first);
        const auto found = italian_units().find(lower(it->str()));
        out += found != italian_units().end() ? found->second : it->str();
        last = (*it)[0].second;
    }
    out.append(last, text.cend());
    return out;
}

// "1,5" is one and a half, as Italians write it.
std::string with_decimal_points(const std::string& text) {
    static const std::regex comma(R"((\d),(\d))");
    return std::regex_replace(text, comma, "$1.$2");
}

bool is_sum(const std::string& text) {
    static const std::regex token(R"(\s*(0x[0-9a-fA-F]+|0b[01]+|[0-9]+(\.[0-9]+)?|[A-Za-z]+[0-9]*|[-+*/^()%×÷·√π!]))");
    bool operation = false;
    bool number = false;
    std::string last;
    std::size_t at = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), token), end; it != end; ++it) {
        if (static_cast<std::size_t>(it->position()) != at) return false;
        at += static_cast<std::size_t>(it->length());
        const std::string piece = trimmed(it->str());
        last = piece;
        if (std::isdigit(static_cast<unsigned char>(piece[0]))) {
            number = true;
            // A number in another base is worth answering by itself: 0x1F is 31.
            if (piece.size() > 2 && (piece[1] == 'x' || piece[1] == 'b')) operation = true;
        } else if (std::isalpha(static_cast<unsigned char>(piece[0]))) {
            if (sum_words().count(lower(piece)) == 0) return false;
            operation = true;
        } else {
            operation = true;
        }
    }
    // "2+" is a sum still being typed.
    static const std::set<std::string> dangling = {"+", "-", "*", "/", "^", "(", "×", "÷", "·", "√"};
    return at == text.size() && number && operation && dangling.count(last) == 0;
}

}  // namespace

std::optional<std::string> calculation_of(const std::string& query) {
    std::string text = with_decimal_points(trimmed(query));
    if (text.empty() || text.size() > 200) return std::nullopt;
    // "15% di 80": a part of a whole.
    static const std::regex part(R"(^([0-9]+(?:\.[0-9]+)?)\s*%\s*(?:di|of|de)\s+(.+)$)", std::regex::icase);
    std::smatch match;
    if (std::regex_match(text, match, part)) {
        if (!is_sum(match[2].str() + "+0")) return std::nullopt;
        return "(" + match[1].str() + "/100)*(" + match[2].str() + ")";
    }
    // "10 km in miglia": a quantity, a connecting word, a unit.
    static const std::regex conversion(R"(^([0-9].*?)\s+(?:in|to|a|→|->)\s+([^0-9]+)$)", std::regex::icase);
    if (std::regex_match(text, match, conversion)) {
        return with_italian_units(trimmed(match[1].str())) + " to " + with_italian_units(trimmed(match[2].str()));
    }
    if (is_sum(text)) return text;
    return std::nullopt;
}

namespace {

// Whether a parsed structure is made of units alone: "mi", "km/h", "°C", "MB".
bool only_units(const MathStructure& structure) {
    if (structure.isUnit() || structure.isUnit_exp()) return true;
    if (structure.isMultiplication() || structure.isDivision() || structure.isPower() || structure.isInverse()) {
        for (std::size_t i = 0; i < structure.size(); ++i) {
            const MathStructure& part = structure[i];
            if (structure.isPower() && i == 1) {
                if (!part.isNumber()) return false;
            } else if (!only_units(part)) {
                return false;
            }
        }
        return true;
    }
    return false;
}

// A number times units: "10 km", "72 °F", "5 GiB".
bool is_quantity(const MathStructure& structure) {
    if (!structure.isMultiplication() || structure.size() < 2 || !structure[0].isNumber()) return false;
    for (std::size_t i = 1; i < structure.size(); ++i)
        if (!only_units(structure[i])) return false;
    return true;
}

Answer evaluate(const std::string& query) {
    const auto calculation = calculation_of(query);
    if (!calculation) return std::nullopt;
    EvaluationOptions evaluation;
    evaluation.approximation = APPROXIMATION_APPROXIMATE;
    evaluation.interval_calculation = INTERVAL_CALCULATION_NONE;
    evaluation.mixed_units_conversion = MIXED_UNITS_CONVERSION_NONE;
    evaluation.parse_options.unknowns_enabled = false;
    const auto to = calculation->find(" to ");
    if (to != std::string::npos) {
        // Both sides must be what they look like: "ciao in ore" is not a conversion.
        if (!is_quantity(CALCULATOR->parse(calculation->substr(0, to), evaluation.parse_options)) ||
            !only_units(CALCULATOR->parse(calculation->substr(to + 4), evaluation.parse_options)))
            return std::nullopt;
    }
    PrintOptions print;
    print.use_unicode_signs = true;
    print.decimalpoint_sign = ",";
    print.comma_sign = ".";
    print.interval_display = INTERVAL_DISPLAY_MIDPOINT;
    CALCULATOR->clearMessages();
    // A sum that takes longer is no launcher's business. Controlled on this thread: the timed
    // calculate() runs on a thread of libqalculate's and answers only at its next 10 ms poll.
    CALCULATOR->startControl(500);
    MathStructure result = CALCULATOR->calculate(*calculation, evaluation);
    const bool aborted = CALCULATOR->aborted();
    CALCULATOR->stopControl();
    if (aborted) return std::nullopt;
    // A number or a quantity; what stays a formula ("1/0") is no answer.
    if (!result.isNumber() && !is_quantity(result)) return std::nullopt;
    result.format(print);
    std::string answer = result.print(print);
    for (const CalculatorMessage* message = CALCULATOR->message(); message != nullptr;
         message = CALCULATOR->nextMessage()) {
        if (message->type() == MESSAGE_ERROR) return std::nullopt;
    }
    answer = trimmed(answer);
    if (answer.empty() || answer == trimmed(query)) return std::nullopt;
    return answer;
}

}  // namespace

Calculator::~Calculator() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Calculator::start() {
    // Called with the lock held.
    if (thread_.joinable()) return;
    thread_ = std::thread([this] { work(); });
}

void Calculator::warm_up() {
    std::lock_guard lock(mutex_);
    start();
}

void Calculator::work() {
    // One calculator per process, on this thread only.
    if (CALCULATOR == nullptr) {
        new ::Calculator();
        CALCULATOR->loadGlobalDefinitions();
    }
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                // MPFR keeps its constants and a pool of numbers per thread: given back before the
                // thread ends, or they are lost with it.
                mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

void Calculator::calculate(const std::string& query, std::function<void(Answer)> done) {
    // Most queries are names: answered at once, without the worker.
    if (!calculation_of(query)) {
        done(std::nullopt);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        start();
        jobs_.emplace_back([query, done = std::move(done)] { done(evaluate(query)); });
    }
    wake_.notify_one();
}

Answer Calculator::calculate_within(const std::string& query, std::chrono::milliseconds limit) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<Answer> answer;
    };
    auto shared = std::make_shared<Shared>();
    calculate(query, [shared](Answer answer) {
        std::lock_guard lock(shared->mutex);
        shared->answer = std::move(answer);
        shared->ready.notify_all();
    });
    std::unique_lock lock(shared->mutex);
    if (!shared->ready.wait_for(lock, limit, [&] { return shared->answer.has_value(); })) return std::nullopt;
    return *shared->answer;
}

}  // namespace quenzar::search
