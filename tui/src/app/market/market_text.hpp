#pragma once
// The texts of the market panels (depth ladder, time & sales, sparkline):
// prices, sizes and print times.

#include <cstdint>
#include <string>

namespace kelvaro::app {

// A price as the panels show it: two decimals at or above 1.00 when the price
// lies on a cent, else four ("189.50", "0.5120", "12.3450").
std::string market_price_text(double price);
// True when market_price_text shows `price` with two decimals.
bool shows_cents(double price);
// A size as a whole number, shortened past seven digits ("12.3M", "4.5B").
std::string level_size_text(std::int64_t size);
// A print's size: whole shares as a whole number (shortened like
// level_size_text), a fraction with up to four significant digits.
std::string print_size_text(double size);
// The time of day of epoch milliseconds as "HH:MM:SS.mmm", in UTC: the
// orders table shows the broker's UTC time of day, and prints line up with it.
std::string print_time_text(std::int64_t epoch_ms);
// What a market panel shows while no symbol is active; short enough for the
// side panel's width.
inline constexpr const char* kNoActiveSymbolText = "  no active symbol — press / to choose one";

}  // namespace kelvaro::app
