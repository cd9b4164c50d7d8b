#pragma once
// The broker worker: every broker call that can block (orders, cancels,
// closes, switches, subscriptions, look-ups, snapshots, the credential
// store) runs on one worker thread, in the order the trader's keys asked for
// them, so a slow server never freezes the screen. The screen thread only
// enqueues a job; the job's result comes back as a completion that the main
// loop applies to the App on the screen thread.
//
//     app.worker.submit("Buy AAPL", [handle, ...] {
//         auto answer = handle->place_order(...);          // worker thread
//         return [answer](App& app) { app.set_status(...); };  // screen thread
//     });
//
// A job submitted while connected belongs to that session (App::session).
// When the session ends (disconnect, quit, a reconnect that replaces it) its
// queued jobs are dropped and named in the message log, and an answer that
// comes later never touches the next session's state: what it would have
// shown goes to the message log instead (an order that may have reached the
// broker is never silently lost). Jobs submitted while not connected belong
// to no session and are always applied.
//
// Inline mode (the default, and what unit tests use) runs each job and its
// completion at once on the caller's thread; the program starts the thread
// once and keeps it for its whole run.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kelvaro::app {

struct App;

class BrokerWorker {
public:
    using Completion = std::function<void(App&)>;
    using Job = std::function<Completion()>;
    // The session of a job submitted while not connected.
    static constexpr std::uint64_t kNoSession = 0;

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
    // `label` names the job for the message log and the pending list; the
    // job belongs to the App's session while it is connected.
    void submit(std::string label, Job job, App& app);

    // The completions that are ready, applied in order on the screen thread;
    // those of an ended session only report what they would have shown.
    void apply_completions(App& app);

    // How many jobs are queued or running (a call left behind included).
    std::size_t busy() const;

    // Ends `session`'s jobs: the queued ones are dropped (their labels are
    // returned, oldest first), and a running one is waited for at most
    // `limit`. A call still running then is left behind on its thread, whose
    // answer comes later as one of an ended session; a fresh thread takes
    // the jobs queued after it.
    std::vector<std::string> end_session(std::uint64_t session, std::chrono::milliseconds limit);

    // Drops the queued jobs and lets a running one finish on its own; waits
    // at most `limit` for it. A hung call is left behind, never waited for.
    void stop(std::chrono::milliseconds limit = std::chrono::seconds(2));

private:
    struct Queued {
        std::string label;
        std::uint64_t session = kNoSession;
        Job job;
    };
    struct Done {
        std::string label;
        std::uint64_t session = kNoSession;
        Completion completion;
    };
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<Queued> jobs;
        std::deque<Done> done;
        std::size_t running = 0;  // jobs being run, calls left behind included
        // The session of the job the taking thread runs now.
        std::optional<std::uint64_t> current;
        // Which thread takes the jobs; a thread of an older generation ends
        // after the job it was left behind in.
        std::uint64_t generation = 0;
        bool stopping = false;
    };
    static bool spawn(const std::shared_ptr<Shared>& shared, std::uint64_t generation);
    static void run(const std::shared_ptr<Shared>& shared, std::uint64_t generation);

    std::shared_ptr<Shared> shared_;
};

// Ends the App's session on the worker: its queued jobs are named in the
// message log as not sent, a running call is waited for at most `wait`, the
// answers that came are applied to the session's state, its pending marks
// (orders in flight, the running bulk action) are cleared, and the App's
// session number moves on, so that any later answer is one of an ended
// session.
void end_worker_session(App& app, std::chrono::milliseconds wait);

}  // namespace kelvaro::app
