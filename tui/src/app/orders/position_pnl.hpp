#pragma once
// The open (unrealized) profit and loss of a position, valued at its quote.

#include <optional>

#include "model/records.hpp"

namespace kelvaro::app {

// The price a position is valued at: the quote's last trade, else the middle
// of bid and ask when both are there; nullopt otherwise.
std::optional<double> mark_price(const model::PriceQuote& quote);

// The average price paid per share: `costBasis`, else |`cost` / `quantity`|.
std::optional<double> average_price(const model::Position& position);

// (mark − average) × quantity, with the quantity's sign: a short position
// gains when the price falls. nullopt when a part is missing.
std::optional<double> unrealized_pnl(const model::Position& position, const model::PriceQuote& quote);

}  // namespace kelvaro::app
