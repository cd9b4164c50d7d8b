#include "app/session/broker_worker.hpp"

#include <pthread.h>

#include <exception>
#include <system_error>
#include <utility>

#include "app/app.hpp"

namespace kelvaro::app {

BrokerWorker::~BrokerWorker() { stop(); }

bool BrokerWorker::start_thread() {
    if (shared_) return true;
    auto shared = std::make_shared<Shared>();
    try {
        // Detached: it owns its share of the state, so a hung call never
        // blocks quitting; it ends when its queue is closed and empty.
        std::thread([shared] {
            pthread_setname_np(pthread_self(), "broker-worker");
            run(shared);
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    shared_ = std::move(shared);
    return true;
}

void BrokerWorker::run(const std::shared_ptr<Shared>& shared) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->changed.wait(lock, [&] { return shared->stopping || !shared->jobs.empty(); });
        if (shared->jobs.empty()) return;  // stopping with nothing left
        auto job = std::move(shared->jobs.front().second);
        shared->jobs.pop_front();
        ++shared->running;
        lock.unlock();
        Completion completion;
        try {
            completion = job();
        } catch (const std::exception&) {
            // A job that throws (out of memory) ends only that job.
        }
        lock.lock();
        --shared->running;
        if (completion && !shared->stopping) shared->done.push_back(std::move(completion));
        shared->changed.notify_all();
    }
}

void BrokerWorker::submit(std::string label, Job job, App& app) {
    if (!shared_) {
        if (Completion completion = job()) completion(app);
        return;
    }
    app.log(label + " …");
    const std::lock_guard lock(shared_->mutex);
    shared_->jobs.emplace_back(std::move(label), std::move(job));
    shared_->changed.notify_all();
}

void BrokerWorker::apply_completions(App& app) {
    if (!shared_) return;
    std::deque<Completion> ready;
    {
        const std::lock_guard lock(shared_->mutex);
        ready.swap(shared_->done);
    }
    for (Completion& completion : ready) completion(app);
}

std::size_t BrokerWorker::busy() const {
    if (!shared_) return 0;
    const std::lock_guard lock(shared_->mutex);
    return shared_->jobs.size() + shared_->running;
}

void BrokerWorker::stop(std::chrono::milliseconds limit) {
    if (!shared_) return;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->jobs.clear();
        shared_->stopping = true;
        shared_->changed.notify_all();
        shared_->changed.wait_for(lock, limit, [&] { return shared_->running == 0; });
    }
    shared_.reset();
}

}  // namespace kelvaro::app
