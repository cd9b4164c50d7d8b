#pragma once
// A time limit for one blocking secret store call. The libsecret calls block
// for the D-Bus default of 25 seconds or more when the provider hangs; the
// call is given this object's cancellable, which a timer thread cancels when
// the limit passes, so the blocked call returns with a cancelled error.

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "config/secret_store_handles.hpp"

namespace kelvaro::config {

class CallDeadline {
public:
    explicit CallDeadline(std::chrono::milliseconds limit);
    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;
    // Stops the timer; the cancellable is not cancelled after this.
    ~CallDeadline() = default;

    GCancellable* cancellable() const { return cancellable_.get(); }
    // True once the limit has passed and the cancellable was cancelled.
    bool expired() const { return expired_.load(); }
    std::chrono::milliseconds limit() const { return limit_; }

private:
    void run_timer(std::stop_token stop);

    std::chrono::milliseconds limit_;
    glib::ObjectPtr<GCancellable> cancellable_;
    std::atomic<bool> expired_{false};
    std::mutex mutex_;
    std::condition_variable_any wake_;
    // Last member: destroyed (stopped and joined) before everything it uses.
    std::jthread timer_;
};

}  // namespace kelvaro::config
