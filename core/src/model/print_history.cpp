/*
 * Classifies a trade print against the quote in force when it arrives. A quote side that is
 * missing, not finite or not above zero counts as unknown.
 */
#include "model/print_history.hpp"

#include <cmath>

#include "model/market_book.hpp"

namespace kelvaro::model {
namespace {

std::optional<double> usable_quote_side(const std::optional<double>& price) {
    if (!price || !std::isfinite(*price) || *price <= 0.0) return std::nullopt;
    return price;
}

}  // namespace

PrintSide classify_print(double price, const PriceQuote* quote) {
    if (quote == nullptr) return PrintSide::Unknown;
    const std::optional<double> ask = usable_quote_side(quote->ask);
    const std::optional<double> bid = usable_quote_side(quote->bid);
    if (!ask && !bid) return PrintSide::Unknown;
    // Example: with bid 9.98 and ask 10.00, a print at 10.00 gives AtOrAboveAsk and one at 9.99
    // gives Between.
    if (ask && (price > *ask || same_price(price, *ask))) return PrintSide::AtOrAboveAsk;
    if (bid && (price < *bid || same_price(price, *bid))) return PrintSide::AtOrBelowBid;
    return PrintSide::Between;
}

}  // namespace kelvaro::model
