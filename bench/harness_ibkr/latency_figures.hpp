#pragma once
// Percentiles of a set of measured latencies (nearest rank).

#include <chrono>
#include <vector>

namespace kelvaro::bench {

struct LatencyFigures {
    std::chrono::microseconds p50{0};
    std::chrono::microseconds p99{0};
    std::chrono::microseconds max{0};
};

// Needs at least one sample.
LatencyFigures latency_figures(std::vector<std::chrono::microseconds> samples);

}  // namespace kelvaro::bench
