/*
 * Keeps a bucketed price series for one symbol. The two public adders apply the source rule: mids
 * until the first trade, then trades only. add merges each price into the newest one-second bucket
 * or opens a new one, then trims the five-minute window. range, last and window_end read the ring
 * back.
 */
#include "model/price_trail.hpp"

#include <algorithm>
#include <cmath>

namespace kelvaro::model {
namespace {

// Times outside [0, year 33000] are clamped, so the bucket arithmetic never overflows.
constexpr std::int64_t kLatestTrailTime = 1'000'000'000'000'000;

std::int64_t bucket_start(std::int64_t time_ms) {
    const std::int64_t clamped = std::clamp<std::int64_t>(time_ms, 0, kLatestTrailTime);
    // Example: 1'234'567 ms starts bucket 1'234'000, and a negative time starts bucket 0.
    return clamped - clamped % PriceTrail::kBucketMs;
}

}  // namespace

void PriceTrail::add_trade(std::int64_t time_ms, double price) {
    if (!std::isfinite(price) || price <= 0.0) return;
    if (source_ != Source::Trades) {
        // Dropping the mids keeps a series from mixing the two sources.
        points_.clear();
        source_ = Source::Trades;
    }
    add(time_ms, price);
}

void PriceTrail::add_mid(std::int64_t time_ms, double price) {
    if (source_ == Source::Trades || !std::isfinite(price) || price <= 0.0) return;
    source_ = Source::Mids;
    add(time_ms, price);
}

void PriceTrail::add(std::int64_t time_ms, double price) {
    std::int64_t bucket = bucket_start(time_ms);
    if (!points_.empty()) {
        TrailPoint& newest = points_.back();
        // Never back in time: a late point joins the newest bucket.
        bucket = std::max(bucket, newest.time);
        // Example: with a newest bucket of 10'000, a point at 9'500 gives bucket 9'000, which is
        // raised to 10'000, so the price merges there.
        if (bucket == newest.time) {
            newest.last = price;
            newest.high = std::max(newest.high, price);
            newest.low = std::min(newest.low, price);
            return;
        }
    }
    // Trimming example: a new bucket 400'000 drops every bucket at or before 100'000.
    points_.push_back(TrailPoint{.time = bucket, .last = price, .high = price, .low = price});
    while (points_.front().time <= bucket - kWindowMs) points_.pop_front();
}

std::optional<PriceRange> PriceTrail::range() const {
    if (points_.empty()) return std::nullopt;
    PriceRange range{.low = points_.front().low, .high = points_.front().high};
    for (std::size_t i = 1; i < points_.size(); ++i) {
        range.low = std::min(range.low, points_[i].low);
        range.high = std::max(range.high, points_[i].high);
    }
    return range;
}

std::optional<double> PriceTrail::last() const {
    if (points_.empty()) return std::nullopt;
    return points_.back().last;
}

std::int64_t PriceTrail::window_end() const { return points_.empty() ? 0 : points_.back().time + kBucketMs; }

}  // namespace kelvaro::model
