// The Atmosphere frame splitter on hostile 1 MiB frames: "{" repeated, and
// unclosed "{" parts separated by "|" (every part opens a JSON value that
// never closes). The splitter must stay linear in the frame size, or one
// such frame stalls the push stream's thread.

#include <string>

#include <benchmark/benchmark.h>

#include "dxtrade/push/frame.hpp"

namespace {

constexpr std::size_t kFrameBytes = 1 << 20;

std::string repeated(std::string_view unit) {
    std::string frame;
    frame.reserve(kFrameBytes);
    while (frame.size() + unit.size() <= kFrameBytes) frame += unit;
    return frame;
}

std::int64_t fixed_now() { return 1'700'000'000'000; }

void split(benchmark::State& state, const std::string& frame) {
    for (auto _ : state) {
        auto decoded = kelvaro::dxtrade::parse_atmosphere_frame(frame, fixed_now);
        if (!decoded.messages.empty()) {
            state.SkipWithError("a hostile frame decoded into messages");
            return;
        }
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}

void BM_SplitUnclosedBraces1MiB(benchmark::State& state) {
    static const std::string frame = repeated("{");
    split(state, frame);
}
BENCHMARK(BM_SplitUnclosedBraces1MiB)->Unit(benchmark::kMillisecond);

void BM_SplitUnclosedBraceParts1MiB(benchmark::State& state) {
    static const std::string frame = repeated("{|");
    split(state, frame);
}
BENCHMARK(BM_SplitUnclosedBraceParts1MiB)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
