#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quenzar {

template <typename T>
class Sender;
template <typename T>
class Receiver;
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel();

// An unbounded first-in-first-out channel between threads. Sending never waits and
// fails only when the receiving end is gone; receiving waits for a message and fails
// once every sending end is gone and nothing is left. Releasing an end is how the other
// side learns that its partner has gone.
template <typename T>
class ChannelState {
public:
    // A message nobody can receive any more is dropped.
    bool send(T value) {
        {
            std::lock_guard lock(mutex_);
            if (!receiver_open_) return false;
            queue_.push_back(std::move(value));
        }
        ready_.notify_one();
        return true;
    }

    std::optional<T> receive() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty() || !senders_open_; });
        return take(lock);
    }

    // Never waits: empty when nothing is queued.
    std::optional<T> try_receive() {
        std::unique_lock lock(mutex_);
        return take(lock);
    }

    bool receiver_open() {
        std::lock_guard lock(mutex_);
        return receiver_open_;
    }

    // Waits until `deadline` at most. Empty when the channel closed or time ran out;
    // `closed` tells which.
    std::optional<T> receive_until(std::chrono::steady_clock::time_point deadline, bool& closed) {
        std::unique_lock lock(mutex_);
        const bool ready = ready_.wait_until(lock, deadline, [&] { return !queue_.empty() || !senders_open_; });
        closed = ready && queue_.empty();
        return ready ? take(lock) : std::nullopt;
    }

    void close_sending() {
        {
            std::lock_guard lock(mutex_);
            senders_open_ = false;
        }
        ready_.notify_all();
    }

    void close_receiving() {
        std::deque<T> dropped;
        {
            std::lock_guard lock(mutex_);
            receiver_open_ = false;
            dropped.swap(queue_);
        }
        // Queued messages are destroyed outside the lock: they may themselves be channel
        // ends whose release wakes other threads.
    }

private:
    std::optional<T> take(std::unique_lock<std::mutex>&) {
        if (queue_.empty()) return std::nullopt;
        std::optional<T> value(std::move(queue_.front()));
        queue_.pop_front();
        return value;
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> queue_;
    bool senders_open_ = true;
    bool receiver_open_ = true;
};

// The sending end. Copies share one end, which is released with the last copy.
template <typename T>
class Sender {
public:
    bool send(T value) const { return end_->state->send(std::move(value)); }
    // Whether anyone can still receive what this end sends.
    bool receiver_open() const { return end_->state->receiver_open(); }

private:
    struct End {
        explicit End(std::shared_ptr<ChannelState<T>> s) : state(std::move(s)) {}
        ~End() { state->close_sending(); }
        End(const End&) = delete;
        End& operator=(const End&) = delete;
        std::shared_ptr<ChannelState<T>> state;
    };

    explicit Sender(std::shared_ptr<ChannelState<T>> state) : end_(std::make_shared<End>(std::move(state))) {}

    std::shared_ptr<End> end_;

    friend std::pair<Sender<T>, Receiver<T>> make_channel<T>();
};

// The receiving end: one owner, released when destroyed or closed.
template <typename T>
class Receiver {
public:
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    std::optional<T> receive() { return state_->receive(); }
    std::optional<T> try_receive() { return state_->try_receive(); }
    std::optional<T> receive_until(std::chrono::steady_clock::time_point deadline, bool& closed) {
        return state_->receive_until(deadline, closed);
    }

    // Releases the end now; later sends fail and queued messages are dropped.
    void close() {
        if (state_) {
            state_->close_receiving();
            state_.reset();
        }
    }

private:
    explicit Receiver(std::shared_ptr<ChannelState<T>> state) : state_(std::move(state)) {}

    std::shared_ptr<ChannelState<T>> state_;

    friend std::pair<Sender<T>, Receiver<T>> make_channel<T>();
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace quenzar
