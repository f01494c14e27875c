#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/result.hpp"

namespace quenzar {

// A request's outcome as the page receives it: the reply as JSON text, or one message.
using CommandOutcome = Result<std::string>;

// A reply's JSON text kept by whoever made it and handed to every request that asks again (the
// installed applications, megabytes of icons): no copy per request, and the page bridge can
// reuse what it made of the same text last time.
using SharedText = std::shared_ptr<const std::string>;

// Answers one page request. Called exactly once, on the main thread, possibly after the
// handler has returned (requests that wait for another thread answer later).
class Responder {
public:
    using Answer = std::function<void(CommandOutcome)>;
    using SharedAnswer = std::function<void(SharedText)>;

    Responder() = default;
    template <typename F>
    requires std::invocable<F&, CommandOutcome> &&(!std::same_as<std::remove_cvref_t<F>, Responder>)Responder(F answer)
        : answer_(std::move(answer)) {}
    // `shared` takes shared texts as they are; without it they are answered as a copy.
    Responder(Answer answer, SharedAnswer shared) : answer_(std::move(answer)), shared_(std::move(shared)) {}

    void operator()(CommandOutcome outcome) const { answer_(std::move(outcome)); }
    // `text` is never null.
    void operator()(const SharedText& text) const {
        if (shared_)
            shared_(text);
        else
            answer_(CommandOutcome::ok(*text));
    }

    explicit operator bool() const { return static_cast<bool>(answer_); }

private:
    Answer answer_;
    SharedAnswer shared_;
};

// The text for an argument that cannot be taken from a request, e.g.
// "invalid args `path` for command `read_local_image`: expected a string".
std::string argument_error_text(std::string_view command, std::string_view key, std::string_view problem);

}  // namespace quenzar
