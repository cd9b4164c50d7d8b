#pragma once
// Top-of-book ticks applied to the quote of one symbol. Live and delayed
// tick types (bid 1 / 66, ...) land in the same fields; a delayed tick marks
// the quote delayed. A price of -1 means "no value at the moment" and clears
// the field rather than keeping an old price.

#include "model/records.hpp"
#include "tws/market_messages.hpp"

namespace kelvaro::ibkr {

// True when the tick changed something the quote shows.
bool apply_tick(model::PriceQuote& quote, const tws::TickPrice& tick);
bool apply_tick(model::PriceQuote& quote, const tws::TickSize& tick);
// The last trade's time (Unix seconds as text) becomes `time` in ms.
bool apply_tick(model::PriceQuote& quote, const tws::TickString& tick);

bool is_delayed_tick_type(int tick_type);
// marketDataType 3 (delayed) and 4 (delayed-frozen).
bool is_delayed_data_type(int market_data_type);

}  // namespace kelvaro::ibkr
