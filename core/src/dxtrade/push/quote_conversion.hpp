#pragma once
// Quote records from QUOTE and TRADE pushes. Entries without a symbol are
// dropped; the others keep their order.

#include <vector>

#include "dxtrade/push/wire.hpp"
#include "model/records.hpp"

namespace kelvaro::dxtrade {

// bid, ask, last <- markPrice, time <- date.
std::vector<model::PriceQuote> quotes_from_wires(std::vector<QuoteWire>&& wires);
// last, time, volume; no bid or ask.
std::vector<model::PriceQuote> quotes_from_trades(std::vector<TradeWire>&& wires);

}  // namespace kelvaro::dxtrade
