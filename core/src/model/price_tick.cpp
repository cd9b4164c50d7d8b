#include "model/price_tick.hpp"

#include <cmath>

#include <fmt/format.h>

namespace kelvaro::model {
namespace {

// Floating-point slack when deciding whether a price is on the grid: far
// below any tick, far above the error of one addition.
constexpr double kGridSlack = 1e-7;

}  // namespace

double tick_for(std::optional<double> increment, double price) {
    if (increment && std::isfinite(*increment) && *increment > 0.0) return *increment;
    return std::abs(price) >= 1.0 ? 0.01 : 0.0001;
}

int tick_decimals(double tick) {
    int decimals = 0;
    double scaled = tick;
    while (decimals < 8 && std::abs(scaled - std::round(scaled)) > kGridSlack * std::max(1.0, scaled)) {
        scaled *= 10.0;
        ++decimals;
    }
    return decimals;
}

double round_to_tick(double price, double tick, bool buy) {
    if (!std::isfinite(price) || !(tick > 0.0)) return price;
    const double steps = price / tick;
    const double on_grid = buy ? std::floor(steps + kGridSlack) : std::ceil(steps - kGridSlack);
    // Back from steps to a price with exactly the tick's decimals.
    const double scale = std::pow(10.0, tick_decimals(tick));
    return std::round(on_grid * tick * scale) / scale;
}

std::string price_text(double price, double tick) { return fmt::format("{:.{}f}", price, tick_decimals(tick)); }

}  // namespace kelvaro::model
