#pragma once
// A multi-producer, single-consumer channel. Threads meet only through
// channels like this one: senders are copyable, the receiver is not.
// `try_recv` tells an empty channel from one whose senders are all gone, and
// `send` fails (handing the value back) once the receiver is gone.
//
// make_channel() is unbounded. make_bounded_channel() holds at most
// `capacity` values; a value sent to a full channel is first offered to the
// policy's `merge` (fold it into a value already queued, e.g. a newer quote
// of the same symbol), then to its `droppable` (a value the receiver can do
// without, counted in dropped()); any other value waits until the receiver
// has taken one, so nothing that matters is ever lost.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kelvaro::model {

enum class TryRecvError { Empty, Disconnected };

// What a bounded channel does with a value that finds it full.
template <class T>
struct OverflowPolicy {
    // Folds `incoming` into `queued` and returns true, or returns false.
    bool (*merge)(T& queued, T& incoming) = nullptr;
    // True for a value that may be left out.
    bool (*droppable)(const T& value) = nullptr;
};

namespace channel_detail {

template <class T>
struct Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::condition_variable space;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
    std::size_t capacity = 0;  // 0: unbounded
    OverflowPolicy<T> policy;
    std::size_t dropped = 0;

    bool full() const { return capacity != 0 && queue.size() >= capacity; }

    // Folds `value` into a queued one, newest first.
    bool merge_locked(T& value) {
        if (policy.merge == nullptr) return false;
        for (auto queued = queue.rbegin(); queued != queue.rend(); ++queued)
            if (policy.merge(*queued, value)) return true;
        return false;
    }
};

}  // namespace channel_detail

template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {
        std::lock_guard lock(shared_->mutex);
        ++shared_->senders;
    }
    Sender(const Sender& other) : Sender(other.shared_) {}
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(shared_, other.shared_);
        return *this;
    }
    ~Sender() { release(); }

    // Queues the value; fails with the value when the receiver is gone. On a
    // full bounded channel the value is merged, dropped (if the policy
    // allows either) or waits for room.
    std::expected<void, T> send(T value) const {
        {
            std::unique_lock lock(shared_->mutex);
            if (!shared_->receiver_alive) return std::unexpected(std::move(value));
            if (shared_->full()) {
                if (shared_->merge_locked(value)) return {};
                if (shared_->policy.droppable != nullptr && shared_->policy.droppable(value)) {
                    ++shared_->dropped;
                    return {};
                }
                shared_->space.wait(lock, [&] { return !shared_->full() || !shared_->receiver_alive; });
                if (!shared_->receiver_alive) return std::unexpected(std::move(value));
            }
            shared_->queue.push_back(std::move(value));
        }
        shared_->ready.notify_one();
        return {};
    }

    // True while the receiving end exists.
    bool receiver_alive() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->receiver_alive;
    }

private:
    void release() noexcept {
        if (!shared_) return;
        bool last = false;
        {
            std::lock_guard lock(shared_->mutex);
            last = --shared_->senders == 0;
        }
        if (last) shared_->ready.notify_all();
        shared_.reset();
    }

    std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            shared_ = std::move(other.shared_);
        }
        return *this;
    }
    ~Receiver() { release(); }

    std::expected<T, TryRecvError> try_recv() {
        std::lock_guard lock(shared_->mutex);
        return take_locked();
    }

    // Blocks until a value arrives; nullopt once the channel is empty and every sender is gone.
    std::optional<T> recv() {
        std::unique_lock lock(shared_->mutex);
        shared_->ready.wait(lock, [&] { return !shared_->queue.empty() || shared_->senders == 0; });
        auto taken = take_locked();
        if (!taken) return std::nullopt;
        return std::move(*taken);
    }

    // How many values a full bounded channel left out so far.
    std::size_t dropped() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->dropped;
    }

    // Waits at most `timeout` for a value.
    std::expected<T, TryRecvError> recv_timeout(std::chrono::milliseconds timeout) {
        std::unique_lock lock(shared_->mutex);
        shared_->ready.wait_for(lock, timeout,
                                [&] { return !shared_->queue.empty() || shared_->senders == 0; });
        return take_locked();
    }

private:
    std::expected<T, TryRecvError> take_locked() {
        if (shared_->queue.empty()) {
            return std::unexpected(shared_->senders == 0 ? TryRecvError::Disconnected : TryRecvError::Empty);
        }
        T value = std::move(shared_->queue.front());
        shared_->queue.pop_front();
        if (shared_->capacity != 0) shared_->space.notify_one();
        return value;
    }

    void release() noexcept {
        if (!shared_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->receiver_alive = false;
            dropped.swap(shared_->queue);  // values destroyed outside the lock
        }
        shared_->space.notify_all();  // senders waiting for room fail now
        shared_.reset();
    }

    std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto shared = std::make_shared<channel_detail::Shared<T>>();
    Sender<T> sender(shared);
    Receiver<T> receiver(std::move(shared));
    return {std::move(sender), std::move(receiver)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> make_bounded_channel(std::size_t capacity, OverflowPolicy<T> policy) {
    auto shared = std::make_shared<channel_detail::Shared<T>>();
    shared->capacity = capacity;
    shared->policy = policy;
    Sender<T> sender(shared);
    Receiver<T> receiver(std::move(shared));
    return {std::move(sender), std::move(receiver)};
}

}  // namespace kelvaro::model
