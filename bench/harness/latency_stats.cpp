/*
 * Sorts a copy of the samples once and reads the median, 99th percentile, minimum and maximum
 * straight off the sorted order; describe turns the result into one line of text.
 */
#include "latency_stats.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace kelvaro::bench {
namespace {

// The sample of rank ceil(percent / 100 * n), counted from 1.
double nearest_rank(const std::vector<double>& sorted, std::size_t percent) {
    // Integer ceiling of percent * n / 100: with n = 200 and percent 99 the rank is (19800 + 99) /
    // 100 = 198.
    const std::size_t rank = (percent * sorted.size() + 99) / 100;
    // The clamp turns a rank of 0, from percent 0, into the first sample.
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace

std::optional<LatencySummary> summarize(std::vector<double> samples_us) {
    if (samples_us.empty()) return std::nullopt;
    std::sort(samples_us.begin(), samples_us.end());
    return LatencySummary{samples_us.size(), nearest_rank(samples_us, 50), nearest_rank(samples_us, 99),
                          samples_us.front(), samples_us.back()};
}

std::string describe(const LatencySummary& summary) {
    return fmt::format("p50 {:.0f} us   p99 {:.0f} us   (min {:.0f} us, max {:.0f} us, {} samples)", summary.p50_us,
                       summary.p99_us, summary.min_us, summary.max_us, summary.count);
}

}  // namespace kelvaro::bench
