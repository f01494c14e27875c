#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace quenzar::testing {

// Runs `work` on a thread of its own and waits for it up to `limit`: a call that hangs fails the
// test that asked instead of stalling the whole suite. A thread that never finishes is left
// behind; the process ends without it.
template <typename T>
std::optional<T> finish_within(std::function<T()> work, std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
    std::future<T> result = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (result.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return result.get();
}

}  // namespace quenzar::testing
