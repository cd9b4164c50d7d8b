#include "latency_figures.hpp"

#include <algorithm>
#include <cmath>

namespace kelvaro::bench {
namespace {

// The smallest sample with at least `percent` % of the samples at or below it.
std::chrono::microseconds nearest_rank(const std::vector<std::chrono::microseconds>& sorted, double percent) {
    const double rank = std::ceil(percent / 100.0 * static_cast<double>(sorted.size()));
    const auto index = static_cast<std::size_t>(std::max(rank, 1.0)) - 1;
    return sorted[std::min(index, sorted.size() - 1)];
}

}  // namespace

LatencyFigures latency_figures(std::vector<std::chrono::microseconds> samples) {
    std::sort(samples.begin(), samples.end());
    return {nearest_rank(samples, 50), nearest_rank(samples, 99), samples.back()};
}

}  // namespace kelvaro::bench
