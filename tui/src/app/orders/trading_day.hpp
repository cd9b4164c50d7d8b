#pragma once
// The trading day: the orders of "today" are those since midnight in
// America/New_York.

#include <cstdint>
#include <string_view>
#include <utility>

namespace kelvaro::app {

// (start of today in America/New_York, now), in epoch milliseconds.
std::pair<std::int64_t, std::int64_t> today_order_range_ms();
// The start of the local day that contains `now_ms` in the named time zone, in
// epoch milliseconds; now_ms - 18 h when that midnight does not map to exactly
// one instant (or the zone is unknown).
std::int64_t local_day_start_ms(std::string_view zone_name, std::int64_t now_ms);

}  // namespace kelvaro::app
