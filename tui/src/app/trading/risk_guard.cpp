/*
 * Checks an order against the optional limits of the risk configuration in a fixed order
 * (quantity, value, price distance) and returns the text for the first one broken. The quote in
 * the app state gives the reference price. That price values a market order and anchors the
 * distance check for a limit order.
 */
#include "app/trading/risk_guard.hpp"

#include <cmath>

#include <fmt/format.h>

namespace kelvaro::app {

std::optional<std::string> risk_refusal(const config::RiskConfig& risk, const model::AppState& state,
                                        const std::string& symbol, bool buy, double quantity,
                                        std::optional<double> limit_price) {
    if (risk.max_order_quantity && quantity > *risk.max_order_quantity)
        return fmt::format("quantity {} is above max_order_quantity {}", quantity, *risk.max_order_quantity);
    std::optional<double> reference;
    if (const auto quote = state.quotes.find(symbol); quote != state.quotes.end())
        reference = model::quote_price(quote->second, buy);
    const std::optional<double> price = limit_price ? limit_price : reference;
    // With a value limit set, an order that cannot be valued is not sent.
    if (risk.max_order_value && !price)
        return fmt::format("no {} for {} to value the order with (max_order_value {})", buy ? "ask" : "bid", symbol,
                           *risk.max_order_value);
    if (risk.max_order_value && price && quantity * *price > *risk.max_order_value)
        return fmt::format("order value {:.2f} is above max_order_value {}", quantity * *price, *risk.max_order_value);
    // Skipped for a market order, for a symbol without a quote, or for a non-positive reference,
    // which also keeps the division finite. Example: a limit of 105 against an ask of 100 gives
    // 5.0 %, which is refused when max_price_distance_pct is 4.
    if (risk.max_price_distance_pct && limit_price && reference && *reference > 0.0) {
        const double distance = std::abs(*limit_price - *reference) / *reference * 100.0;
        if (distance > *risk.max_price_distance_pct)
            return fmt::format("price {} is {:.1f} % from the quote {} (max_price_distance_pct {})", *limit_price,
                               distance, *reference, *risk.max_price_distance_pct);
    }
    return std::nullopt;
}

}  // namespace kelvaro::app
