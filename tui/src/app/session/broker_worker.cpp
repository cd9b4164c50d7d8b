#include "app/session/broker_worker.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "app/app.hpp"
#include "config/debug_log.hpp"

namespace kelvaro::app {
namespace {

constexpr std::string_view kEarlier = "Earlier session: ";

// The answer of a job whose session has ended: it must not touch the state
// on screen, which belongs to another session now (or to none). It runs on a
// blank App instead, and what it would have shown there (an order's answer
// among it) is written to the message log, its status on the status line.
void report_late_answer(App& app, const std::string& label, const BrokerWorker::Completion& completion) {
    App blank;
    completion(blank);
    config::write_debug_log(fmt::format("answer of \"{}\" came after its session ended\n", label));
    if (blank.messages.empty()) {
        app.log(fmt::format("{}{} answered after the session ended", kEarlier, label));
        return;
    }
    for (const LogEntry& entry : blank.messages.entries()) {
        if (entry.text == blank.status_message) continue;
        app.log(fmt::format("{}{}", kEarlier, entry.text));
    }
    if (!blank.status_message.empty()) app.set_status(fmt::format("{}{}", kEarlier, blank.status_message));
}

}  // namespace

BrokerWorker::~BrokerWorker() { stop(); }

bool BrokerWorker::spawn(const std::shared_ptr<Shared>& shared, std::uint64_t generation) {
    try {
        // Detached: it owns its share of the state, so a hung call never
        // blocks quitting; it ends when its queue is closed and empty, or
        // after the call it was left behind in.
        std::thread([shared, generation] {
            pthread_setname_np(pthread_self(), "broker-worker");
            run(shared, generation);
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool BrokerWorker::start_thread() {
    if (shared_) return true;
    auto shared = std::make_shared<Shared>();
    if (!spawn(shared, shared->generation)) return false;
    shared_ = std::move(shared);
    return true;
}

void BrokerWorker::run(const std::shared_ptr<Shared>& shared, std::uint64_t generation) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->changed.wait(lock, [&] {
            return shared->stopping || shared->generation != generation || !shared->jobs.empty();
        });
        if (shared->generation != generation) return;
        if (shared->jobs.empty()) return;  // stopping with nothing left
        Queued queued = std::move(shared->jobs.front());
        shared->jobs.pop_front();
        ++shared->running;
        shared->current = queued.session;
        lock.unlock();
        Completion completion;
        try {
            completion = queued.job();
        } catch (const std::exception&) {
            // A job that throws (out of memory) ends only that job.
        }
        lock.lock();
        --shared->running;
        if (shared->generation == generation) shared->current.reset();
        if (completion) shared->done.push_back(Done{std::move(queued.label), queued.session, std::move(completion)});
        shared->changed.notify_all();
    }
}

void BrokerWorker::submit(std::string label, Job job, App& app) {
    if (!shared_) {
        if (Completion completion = job()) completion(app);
        return;
    }
    app.log(label + " …");
    const std::uint64_t session = app.handle ? app.session : kNoSession;
    const std::lock_guard lock(shared_->mutex);
    shared_->jobs.push_back(Queued{std::move(label), session, std::move(job)});
    shared_->changed.notify_all();
}

void BrokerWorker::apply_completions(App& app) {
    if (!shared_) return;
    std::deque<Done> ready;
    {
        const std::lock_guard lock(shared_->mutex);
        ready.swap(shared_->done);
    }
    for (Done& done : ready) {
        if (done.session == kNoSession || done.session == app.session) {
            done.completion(app);
        } else {
            report_late_answer(app, done.label, done.completion);
        }
    }
}

std::size_t BrokerWorker::busy() const {
    if (!shared_) return 0;
    const std::lock_guard lock(shared_->mutex);
    return shared_->jobs.size() + shared_->running;
}

std::vector<std::string> BrokerWorker::end_session(std::uint64_t session, std::chrono::milliseconds limit) {
    std::vector<std::string> dropped;
    if (!shared_) return dropped;
    std::unique_lock lock(shared_->mutex);
    auto& jobs = shared_->jobs;
    for (const Queued& queued : jobs)
        if (queued.session == session) dropped.push_back(queued.label);
    std::erase_if(jobs, [&](const Queued& queued) { return queued.session == session; });
    const auto other_job = [&] { return shared_->current != session; };
    if (shared_->changed.wait_for(lock, limit, other_job)) return dropped;
    // The call hangs: a thread of the next generation takes the queue. Should
    // it not start, the jobs wait for the hung call instead.
    if (spawn(shared_, shared_->generation + 1)) {
        ++shared_->generation;
        shared_->current.reset();
        shared_->changed.notify_all();
    }
    return dropped;
}

void BrokerWorker::stop(std::chrono::milliseconds limit) {
    if (!shared_) return;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->jobs.clear();
        shared_->stopping = true;
        shared_->changed.notify_all();
        shared_->changed.wait_for(lock, limit, [&] { return !shared_->current; });
    }
    shared_.reset();
}

void end_worker_session(App& app, std::chrono::milliseconds wait) {
    for (const std::string& label : app.worker.end_session(app.session, wait))
        app.log(fmt::format("{} not sent: the session ended", label));
    app.worker.apply_completions(app);
    // The pending marks of the session's jobs go with it: no answer of it
    // will clear them any more.
    app.orders_in_flight.clear();
    app.bulk.running.reset();
    ++app.session;
}

}  // namespace kelvaro::app
