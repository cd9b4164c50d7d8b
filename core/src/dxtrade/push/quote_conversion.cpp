/*
 * Maps quote and trade wire entries to the shared PriceQuote record, moving each symbol out of its
 * wire, so the input vectors are consumed.
 */
#include "dxtrade/push/quote_conversion.hpp"

namespace kelvaro::dxtrade {

std::vector<model::PriceQuote> quotes_from_wires(std::vector<QuoteWire>&& wires) {
    std::vector<model::PriceQuote> quotes;
    // Reserves for every wire although unnamed entries are skipped: 3 wires with one lacking a
    // symbol give 2 quotes.
    quotes.reserve(wires.size());
    for (QuoteWire& wire : wires) {
        if (!wire.symbol) continue;
        // Quote pushes leave volume empty; markPrice becomes the last price.
        quotes.push_back({.bid = wire.bid,
                          .ask = wire.ask,
                          .last = wire.markPrice,
                          .time = wire.date,
                          .volume = std::nullopt,
                          .symbol = std::move(*wire.symbol)});
    }
    return quotes;
}

std::vector<model::PriceQuote> quotes_from_trades(std::vector<TradeWire>&& wires) {
    std::vector<model::PriceQuote> quotes;
    quotes.reserve(wires.size());
    for (TradeWire& wire : wires) {
        if (!wire.symbol) continue;
        // Trade pushes carry no bid or ask.
        quotes.push_back({.bid = std::nullopt,
                          .ask = std::nullopt,
                          .last = wire.last,
                          .time = wire.time,
                          .volume = wire.volume,
                          .symbol = std::move(*wire.symbol)});
    }
    return quotes;
}

}  // namespace kelvaro::dxtrade
