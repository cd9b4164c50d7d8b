/*
 * Finds the epoch millisecond at which the local day containing an instant began, using the date
 * library's time zone database. It pairs New York's day start with the current time to bound
 * today's orders.
 */
#include "app/orders/trading_day.hpp"

#include <date/tz.h>

#include <chrono>
#include <exception>
#include <string>

namespace kelvaro::app {
namespace {

constexpr std::int64_t kEighteenHoursMs = 64'800'000;

}  // namespace

std::int64_t local_day_start_ms(std::string_view zone_name, std::int64_t now_ms) {
    using std::chrono::milliseconds;
    const std::int64_t fallback = now_ms - kEighteenHoursMs;
    try {
        const date::time_zone* zone = date::locate_zone(std::string(zone_name));
        const date::sys_time<milliseconds> now{milliseconds{now_ms}};
        const date::local_days midnight = date::floor<date::days>(zone->to_local(now));
        const date::local_info info = zone->get_info(midnight);
        // A midnight that a daylight-saving change skips or repeats is nonexistent or ambiguous,
        // so the fallback is used.
        if (info.result != date::local_info::unique) return fallback;
        // Subtracting the offset in force at midnight turns local midnight into UTC: with an
        // offset of -5 h, local midnight is 05:00 UTC.
        return std::chrono::duration_cast<milliseconds>(midnight.time_since_epoch() - info.first.offset).count();
    } catch (const std::exception&) {
        // No time zone database or no such zone: the same fallback as an unmappable midnight.
        return fallback;
    }
}

std::pair<std::int64_t, std::int64_t> today_order_range_ms() {
    const std::int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    return {local_day_start_ms("America/New_York", now_ms), now_ms};
}

}  // namespace kelvaro::app
