#pragma once
// The broker worker: every broker call that can block (orders, cancels,
// closes, switches, subscriptions, look-ups, snapshots) runs on one worker
// thread, in the order the trader's keys asked for them, so a slow server
// never freezes the screen. The screen thread only enqueues a job; the job's
// result comes back as a completion that the main loop applies to the App
// on the screen thread.
//
//     app.worker.submit("Buy AAPL", [handle, ...] {
//         auto answer = handle->place_order(...);          // worker thread
//         return [answer](App& app) { app.set_status(...); };  // screen thread
//     });
//
// Inline mode (the default, and what unit tests use) runs each job and its
// completion at once on the caller's thread; the program starts the thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace kelvaro::app {

struct App;

class BrokerWorker {
public:
    using Completion = std::function<void(App&)>;
    using Job = std::function<Completion()>;

    BrokerWorker() = default;
    BrokerWorker(const BrokerWorker&) = delete;
    BrokerWorker& operator=(const BrokerWorker&) = delete;
    BrokerWorker(BrokerWorker&& other) noexcept : shared_(std::move(other.shared_)) {}
    BrokerWorker& operator=(BrokerWorker&& other) noexcept {
        if (this != &other) {
            stop();
            shared_ = std::move(other.shared_);
        }
        return *this;
    }
    // Waits at most the stop limit for a running job, then leaves it behind.
    ~BrokerWorker();

    // Runs jobs on a thread of their own from now on; false when the thread
    // cannot start (jobs then stay inline).
    bool start_thread();
    bool threaded() const { return shared_ != nullptr; }

    // Queues a job (inline: runs it and hands back its completion at once).
    // `label` names the job for the message log and the pending list.
    void submit(std::string label, Job job, App& app);

    // The completions that are ready, applied in order on the screen thread.
    void apply_completions(App& app);

    // How many jobs are queued or running.
    std::size_t busy() const;

    // Drops the queued jobs and lets a running one finish on its own; waits
    // at most `limit` for it. A hung call is left behind, never waited for.
    void stop(std::chrono::milliseconds limit = std::chrono::seconds(2));

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::pair<std::string, Job>> jobs;
        std::deque<Completion> done;
        std::size_t running = 0;
        bool stopping = false;
    };
    static void run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
};

}  // namespace kelvaro::app
