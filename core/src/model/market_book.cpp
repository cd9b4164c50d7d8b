#include "model/market_book.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace kelvaro::model {
namespace {

using Venues = std::vector<std::pair<std::string, std::int64_t>>;

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    constexpr std::int64_t kHigh = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kLow = std::numeric_limits<std::int64_t>::min();
    if (b > 0 && a > kHigh - b) return kHigh;
    if (b < 0 && a < kLow - b) return kLow;
    return a + b;
}

bool usable_price(const DepthLevel& row) { return std::isfinite(row.price) && row.price > 0.0; }

// Adds the venues of a merged row to its level's: a venue already there gets
// the size added, a new one is appended.
void add_venues(Venues& kept, Venues&& incoming) {
    for (auto& [venue, size] : incoming) {
        const auto found =
            std::find_if(kept.begin(), kept.end(), [&](const auto& entry) { return entry.first == venue; });
        if (found != kept.end()) {
            found->second = saturating_add(found->second, size);
        } else {
            kept.emplace_back(std::move(venue), size);
        }
    }
}

// Best first: a bid is better the higher its price, an ask the lower.
void sort_best_first(std::vector<DepthLevel>& rows, BookSide side) {
    const auto better = [side](const DepthLevel& a, const DepthLevel& b) {
        return side == BookSide::Bid ? a.price > b.price : a.price < b.price;
    };
    // Brokers send their rows best first already; sorting is then skipped.
    if (!std::is_sorted(rows.begin(), rows.end(), better)) std::stable_sort(rows.begin(), rows.end(), better);
}

}  // namespace

bool same_price(double a, double b) {
    return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

std::vector<DepthLevel> aggregate_levels(std::vector<DepthLevel>&& rows, BookSide side, std::size_t max_levels) {
    std::erase_if(rows, [](const DepthLevel& row) { return !usable_price(row); });
    sort_best_first(rows, side);
    // Merged in place: rows[0, kept) are the levels so far.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (kept > 0 && same_price(rows[kept - 1].price, rows[i].price)) {
            DepthLevel& level = rows[kept - 1];
            level.size = saturating_add(level.size, rows[i].size);
            add_venues(level.exchanges, std::move(rows[i].exchanges));
            continue;
        }
        if (kept != i) rows[kept] = std::move(rows[i]);
        ++kept;
    }
    rows.resize(kept);
    std::erase_if(rows, [](const DepthLevel& level) { return level.size <= 0; });
    if (rows.size() > max_levels) rows.resize(max_levels);
    return std::move(rows);
}

void MarketBook::apply(std::vector<DepthLevel>&& bids, std::vector<DepthLevel>&& asks) {
    ++snapshots_;
    const bool cleared = bids.empty() && asks.empty();
    bids_ = aggregate_levels(std::move(bids), BookSide::Bid, kMaxLevels);
    asks_ = aggregate_levels(std::move(asks), BookSide::Ask, kMaxLevels);
    if (cleared) cleared_ = true;
    if (!empty()) had_levels_ = true;
}

}  // namespace kelvaro::model
