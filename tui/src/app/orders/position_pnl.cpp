/*
 * Values an open position at its quote. A mark price comes from the quote and an average entry
 * price from the position, and the result is their difference times the signed quantity. A missing
 * or non-finite input gives nullopt rather than a NaN.
 */
#include "app/orders/position_pnl.hpp"

#include <cmath>

namespace kelvaro::app {
namespace {

std::optional<double> finite(std::optional<double> value) {
    if (value && std::isfinite(*value)) return value;
    return std::nullopt;
}

}  // namespace

std::optional<double> mark_price(const model::PriceQuote& quote) {
    if (const auto last = finite(quote.last)) return last;
    const auto bid = finite(quote.bid);
    const auto ask = finite(quote.ask);
    // Example: a non-finite last, bid 10.00 and ask 10.10 give a mark of 10.05.
    if (bid && ask) return (*bid + *ask) / 2.0;
    return std::nullopt;
}

std::optional<double> average_price(const model::Position& position) {
    if (const auto basis = finite(position.costBasis)) return basis;
    const auto cost = finite(position.cost);
    const auto quantity = finite(position.quantity);
    if (cost && quantity && *quantity != 0.0) return std::abs(*cost / *quantity);  // brokers differ in the cost's sign
    return std::nullopt;
}

std::optional<double> unrealized_pnl(const model::Position& position, const model::PriceQuote& quote) {
    const auto mark = mark_price(quote);
    const auto average = average_price(position);
    const auto quantity = finite(position.quantity);
    if (!mark || !average || !quantity) return std::nullopt;
    // Example: mark 12, average 10 and quantity -5 give -10, a loss on the short.
    return (*mark - *average) * *quantity;
}

}  // namespace kelvaro::app
