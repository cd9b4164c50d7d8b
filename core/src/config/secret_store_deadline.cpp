#include "config/secret_store_deadline.hpp"

namespace kelvaro::config {

CallDeadline::CallDeadline(std::chrono::milliseconds limit)
    : limit_(limit), cancellable_(g_cancellable_new()), timer_([this](std::stop_token stop) { run_timer(stop); }) {}

void CallDeadline::run_timer(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // Nothing but the stop request or the limit ends this wait.
    wake_.wait_for(lock, stop, limit_, [] { return false; });
    if (stop.stop_requested()) return;
    expired_.store(true);
    // Thread-safe: the blocked call's own main loop wakes up and finishes
    // with G_IO_ERROR_CANCELLED.
    g_cancellable_cancel(cancellable_.get());
}

}  // namespace kelvaro::config
