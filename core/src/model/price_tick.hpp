#pragma once
// Limit prices on the instrument's tick grid. A price is rounded before it is
// sent and shown exactly as sent; buys round down and sells round up, so the
// rounding never makes a price worse for the trader.

#include <optional>
#include <string>

namespace kelvaro::model {

// The tick of `price`: the instrument's increment when known and above 0,
// else 0.01 at or above 1.00 and 0.0001 below.
double tick_for(std::optional<double> increment, double price);

// `price` on the grid of `tick`: down for a buy, up for a sell. A price
// already on the grid (9.80 + 0.05 = 9.850000000000001) stays where it is.
double round_to_tick(double price, double tick, bool buy);

// How many decimals show a price of this tick exactly (0.01 → 2,
// 0.0001 → 4, 0.25 → 2, 1 → 0; at most 8).
int tick_decimals(double tick);

// The price with the tick's decimals ("9.85", "0.1235").
std::string price_text(double price, double tick);

}  // namespace kelvaro::model
