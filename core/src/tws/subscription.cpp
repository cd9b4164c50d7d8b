/*
 * Hands messages from one thread to another through a queue guarded by a mutex, with a condition
 * variable woken on every push and close. Once closed, the subscription takes no more messages,
 * but readers still drain what was queued. After end_waits_at, a blocking next() that times out
 * closes the subscription itself with the stored error.
 */
#include "tws/subscription.hpp"

namespace kelvaro::tws {

void Subscription::push(IncomingMessage message) {
    {
        const std::lock_guard lock(mutex_);
        // Pushes after close are dropped, so nothing arrives once the subscription has ended.
        if (closed_) return;
        queue_.push_back(std::move(message));
    }
    // Notified after the lock is released, so woken readers do not block again on the mutex.
    arrived_.notify_all();
}

void Subscription::close(std::optional<model::Error> error) {
    {
        const std::lock_guard lock(mutex_);
        // Only the first close counts; a later close cannot replace its error.
        if (closed_) return;
        closed_ = true;
        error_ = std::move(error);
    }
    arrived_.notify_all();
}

std::optional<IncomingMessage> Subscription::try_next() {
    const std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    IncomingMessage message = std::move(queue_.front());
    queue_.pop_front();
    return message;
}

void Subscription::end_waits_at(std::chrono::steady_clock::time_point deadline, model::Error error) {
    const std::lock_guard lock(mutex_);
    deadline_ = deadline;
    deadline_error_ = std::move(error);
}

std::optional<IncomingMessage> Subscription::next() {
    std::unique_lock lock(mutex_);
    const auto ready = [this] { return !queue_.empty() || closed_; };
    if (!deadline_) {
        arrived_.wait(lock, ready);
    } else if (!arrived_.wait_until(lock, *deadline_, ready)) {
        closed_ = true;
        error_ = deadline_error_;
    }
    // Reached empty only when closed, so nullopt here means ended and drained.
    if (queue_.empty()) return std::nullopt;
    IncomingMessage message = std::move(queue_.front());
    queue_.pop_front();
    return message;
}

std::optional<IncomingMessage> Subscription::next_for(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // The timeout here leaves the subscription open, unlike the deadline in next().
    arrived_.wait_for(lock, wait, [this] { return !queue_.empty() || closed_; });
    if (queue_.empty()) return std::nullopt;
    IncomingMessage message = std::move(queue_.front());
    queue_.pop_front();
    return message;
}

bool Subscription::ended() const {
    const std::lock_guard lock(mutex_);
    // A closed subscription with queued messages has not ended yet.
    return closed_ && queue_.empty();
}

std::optional<model::Error> Subscription::error() const {
    const std::lock_guard lock(mutex_);
    return error_;
}

}  // namespace kelvaro::tws
