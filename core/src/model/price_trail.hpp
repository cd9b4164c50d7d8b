#pragma once
// The recent prices of one symbol for the sparkline: the last kWindowMs
// (5 minutes) of trade prices, or of mid prices while no trade has come.
//
// Prices are kept in buckets of kBucketMs (1 s): one point per bucket with
// the bucket's last, highest and lowest price, so a busy symbol and a quiet
// one cost the same: at most kMaxPoints (300) points, whatever the rate.
//
// Time runs from the series' own newest point: the window is the 5 minutes
// before the newest bucket, and a point that comes with an earlier time than
// the newest (prints out of order, a clock step) counts as the newest time.
// Trade prints carry the exchange's time; mids carry the time they were seen.
//
// Source: a series starts with mids (from quotes with a bid and an ask); the
// first trade replaces them and from then on only trades are kept.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "model/bounded_ring.hpp"

namespace kelvaro::model {

struct TrailPoint {
    std::int64_t time = 0;  // start of the bucket, milliseconds since 1970 UTC
    double last = 0.0;
    double high = 0.0;
    double low = 0.0;

    bool operator==(const TrailPoint&) const = default;
};

struct PriceRange {
    double low = 0.0;
    double high = 0.0;
};

class PriceTrail {
public:
    enum class Source : std::uint8_t { None, Mids, Trades };

    static constexpr std::int64_t kWindowMs = 5 * 60 * 1000;
    static constexpr std::int64_t kBucketMs = 1000;
    static constexpr std::size_t kMaxPoints = static_cast<std::size_t>(kWindowMs / kBucketMs);

    PriceTrail() : points_(kMaxPoints) {}

    // A trade print; the first one drops the mids kept so far.
    void add_trade(std::int64_t time_ms, double price);
    // A mid price; ignored once the series holds trades.
    void add_mid(std::int64_t time_ms, double price);

    Source source() const { return source_; }
    const BoundedRing<TrailPoint>& points() const { return points_; }
    std::size_t size() const { return points_.size(); }
    bool empty() const { return points_.empty(); }
    // The lowest and highest price of the points kept; nullopt when empty.
    std::optional<PriceRange> range() const;
    // The newest price; nullopt when empty.
    std::optional<double> last() const;
    // One past the newest bucket: the window is [end - kWindowMs, end). 0 when empty.
    std::int64_t window_end() const;

private:
    void add(std::int64_t time_ms, double price);

    BoundedRing<TrailPoint> points_;
    Source source_ = Source::None;
};

}  // namespace kelvaro::model
