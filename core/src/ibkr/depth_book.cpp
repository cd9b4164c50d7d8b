/*
 * Keeps the bid and ask rows of a market-depth book, applies TWS insert, update and delete changes
 * by row position, and turns the rows into a Depth event. apply sends side 1 to the bids and any
 * other side to the asks.
 */
#include "ibkr/depth_book.hpp"

#include <cmath>

namespace kelvaro::ibkr {

void DepthBook::apply(const tws::MarketDepth& change) { apply_to(change.side == 1 ? bids_ : asks_, change); }

void DepthBook::clear() {
    bids_.clear();
    asks_.clear();
}

void DepthBook::apply_to(std::vector<Row>& side, const tws::MarketDepth& change) {
    // A negative position is clamped to row 0.
    const auto position = static_cast<std::size_t>(change.position < 0 ? 0 : change.position);
    // A missing price or size becomes 0 in the row.
    Row row{change.price.value_or(0.0), change.size.value_or(0.0), change.market_maker};
    switch (change.operation) {
        case 0:
            // An insert may append at the end but not past it, and never at or past kMaxRows; when
            // an insert into a full side goes through, its last row drops off.
            if (position > side.size() || position >= kMaxRows) return;
            side.insert(side.begin() + static_cast<std::ptrdiff_t>(position), std::move(row));
            if (side.size() > kMaxRows) side.pop_back();
            return;
        case 1:
            // An update or delete outside the rows, or an unknown operation, is ignored.
            if (position < side.size()) side[position] = std::move(row);
            return;
        case 2:
            if (position < side.size()) side.erase(side.begin() + static_cast<std::ptrdiff_t>(position));
            return;
        default:
            return;
    }
}

std::vector<model::DepthLevel> DepthBook::levels(const std::vector<Row>& side) {
    std::vector<model::DepthLevel> out;
    out.reserve(side.size());
    for (const Row& row : side) {
        // Sizes round to the nearest whole number (150.6 gives 151), and a venue becomes the
        // level's single exchange entry with that same size.
        const auto size = static_cast<std::int64_t>(std::llround(row.size));
        model::DepthLevel level{.price = row.price, .size = size, .exchanges = {}};
        if (!row.venue.empty()) level.exchanges.emplace_back(row.venue, size);
        out.push_back(std::move(level));
    }
    return out;
}

model::event::Depth DepthBook::event(const std::string& symbol) const {
    return model::event::Depth{symbol, levels(bids_), levels(asks_)};
}

}  // namespace kelvaro::ibkr
