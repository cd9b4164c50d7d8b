/*
 * Turns prices, sizes and epoch times into the short texts of the market panels. market_price_text
 * picks its decimals through shows_cents, and print_size_text hands whole sizes to
 * level_size_text, so both size columns shorten alike. None of the functions keeps state.
 */
#include "app/market/market_text.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace kelvaro::app {

bool shows_cents(double price) {
    if (!std::isfinite(price) || std::fabs(price) < 1.0) return false;
    const double cents = price * 100.0;
    // The tolerance grows with the price, so 189.5 held as 189.4999… still lies on a cent: 18950
    // cents allows an error of 0.01895.
    return std::fabs(cents - std::round(cents)) < 1e-6 * std::max(1.0, std::fabs(cents));
}

std::string market_price_text(double price) {
    if (!std::isfinite(price)) return "--";
    return shows_cents(price) ? fmt::format("{:.2f}", price) : fmt::format("{:.4f}", price);
}

std::string level_size_text(std::int64_t size) {
    const double value = static_cast<double>(size);
    // Up to seven digits show in full. 12,345,678 becomes "12.3M".
    if (size > -10'000'000 && size < 10'000'000) return fmt::format("{}", size);
    if (std::fabs(value) < 1e9) return fmt::format("{:.1f}M", value / 1e6);
    if (std::fabs(value) < 1e12) return fmt::format("{:.1f}B", value / 1e9);
    // From a trillion on, billions are shown without decimals: 2e12 gives "2000B".
    return fmt::format("{:.0f}B", value / 1e9);
}

std::string print_size_text(double size) {
    if (!std::isfinite(size)) return "--";
    // The 9e18 bound keeps the cast inside int64_t, whose maximum is about 9.22e18.
    if (std::floor(size) == size && std::fabs(size) < 9e18) return level_size_text(static_cast<std::int64_t>(size));
    return fmt::format("{:.4g}", size);
}

std::string print_time_text(std::int64_t epoch_ms) {
    constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
    // The remainder taken towards minus infinity: times before 1970 stay on the clock.
    const std::int64_t of_day = ((epoch_ms % kDayMs) + kDayMs) % kDayMs;
    return fmt::format("{:02}:{:02}:{:02}.{:03}", of_day / 3'600'000, of_day / 60'000 % 60, of_day / 1000 % 60,
                       of_day % 1000);
}

}  // namespace kelvaro::app
