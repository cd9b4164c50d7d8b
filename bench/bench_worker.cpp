// What the broker worker adds to a key's path: from submitting a job on the
// screen thread to the job running on the worker, and to its completion
// being applied on the screen thread again (the broker call itself is empty).

#include <atomic>
#include <chrono>
#include <thread>

#include <benchmark/benchmark.h>

#include "app/app.hpp"

namespace {

using kelvaro::app::App;
using kelvaro::app::BrokerWorker;

void BM_WorkerJobStarts(benchmark::State& state) {
    App app;
    if (!app.worker.start_thread()) {
        state.SkipWithError("no worker thread");
        return;
    }
    std::atomic<bool> ran{false};
    for (auto _ : state) {
        ran = false;
        app.worker.submit("job", [&ran]() -> BrokerWorker::Completion {
            ran = true;
            return {};
        }, app);
        while (!ran.load()) {
        }
    }
    app.worker.stop();
}
BENCHMARK(BM_WorkerJobStarts)->UseRealTime();

void BM_WorkerRoundTrip(benchmark::State& state) {
    App app;
    if (!app.worker.start_thread()) {
        state.SkipWithError("no worker thread");
        return;
    }
    for (auto _ : state) {
        bool applied = false;
        app.worker.submit("job", [&applied]() -> BrokerWorker::Completion {
            return [&applied](App&) { applied = true; };
        }, app);
        while (!applied) app.worker.apply_completions(app);
    }
    app.worker.stop();
}
BENCHMARK(BM_WorkerRoundTrip)->UseRealTime();

}  // namespace
