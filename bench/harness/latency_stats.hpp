#pragma once
// Percentiles of latency samples, in microseconds.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kelvaro::bench {

struct LatencySummary {
    std::size_t count = 0;
    double p50_us = 0;
    double p99_us = 0;
    double min_us = 0;
    double max_us = 0;
};

// Nearest-rank percentiles (the smallest sample with at least q of all
// samples at or below it). Nothing for an empty list.
std::optional<LatencySummary> summarize(std::vector<double> samples_us);

// "p50 812 us   p99 1530 us   (min 700 us, max 2100 us, 200 samples)"
std::string describe(const LatencySummary& summary);

}  // namespace kelvaro::bench
