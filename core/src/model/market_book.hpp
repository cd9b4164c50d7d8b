#pragma once
// The order book of one symbol as the depth panel shows it: the latest Depth
// snapshot, aggregated by price.
//
// A Depth event is a whole book (bids best first, asks best first). DXtrade
// sends one level per price with the exchanges quoting it; IBKR's SMART depth
// sends one row per venue, so several rows can carry the same price. The book
// keeps, per side:
//   - one level per price: rows of the same price merged, their sizes summed
//     (saturating at the 64-bit limit) and their venues kept, a venue named
//     twice at one price listed once with its sizes summed;
//   - best first (bids by falling price, asks by rising price), whatever the
//     order the rows came in;
//   - at most kMaxLevels levels, the best ones.
// Rows whose price is not a finite number above zero are dropped, and so are
// levels whose summed size is not above zero.
//
// A snapshot with no bids and no asks clears the book: IBKR sends it when a
// book is reset, cancelled or refused. `closed_before_levels` tells a book that
// the broker ended before it ever had a level (a refused depth request) from
// one that is merely still empty.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/events.hpp"

namespace kelvaro::model {

class MarketBook {
public:
    static constexpr std::size_t kMaxLevels = 10;

    // Replaces the book by a snapshot's sides (moved in).
    void apply(std::vector<DepthLevel>&& bids, std::vector<DepthLevel>&& asks);

    const std::vector<DepthLevel>& bids() const { return bids_; }
    const std::vector<DepthLevel>& asks() const { return asks_; }
    bool empty() const { return bids_.empty() && asks_.empty(); }
    // True once a snapshot with at least one level has come.
    bool had_levels() const { return had_levels_; }
    // True when an empty snapshot came before any snapshot with levels.
    bool closed_before_levels() const { return cleared_ && !had_levels_; }
    // Snapshots applied so far.
    std::uint64_t snapshots() const { return snapshots_; }

private:
    std::vector<DepthLevel> bids_;
    std::vector<DepthLevel> asks_;
    std::uint64_t snapshots_ = 0;
    bool had_levels_ = false;
    bool cleared_ = false;
};

enum class BookSide { Bid, Ask };

// One side of a snapshot aggregated as described above, at most `max_levels`
// levels. The rows are moved from and reused.
std::vector<DepthLevel> aggregate_levels(std::vector<DepthLevel>&& rows, BookSide side, std::size_t max_levels);

// True when two prices name the same level (equal up to a relative 1e-9,
// far below any tick).
bool same_price(double a, double b);

}  // namespace kelvaro::model
