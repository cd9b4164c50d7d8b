/*
 * Supplies the overflow policy for the bounded broker event channel. When the channel is full, a
 * quote or depth update folds into a queued one of the same kind and symbol. Time-and-sale and
 * heartbeat events are dropped, and every other event waits for room.
 */
#include "model/event_channel.hpp"

#include <variant>

namespace kelvaro::model {
namespace {

// Folds a quote into an earlier one of the same symbol: the later fields win,
// as when both are applied in turn; a whole later quote replaces it.
bool fold_quote(event::Quote& queued, event::Quote& incoming) {
    if (queued.quote.symbol != incoming.quote.symbol) return false;
    // A whole quote replaces the queued one outright, whole flag included, so the merged entry
    // stays whole.
    if (incoming.whole) {
        queued = std::move(incoming);
        return true;
    }
    PriceQuote& kept = queued.quote;
    const PriceQuote& later = incoming.quote;
    // Only fields set in the later quote overwrite. For example, queued bid 10 and ask 11 plus a
    // later bid of 10.5 gives bid 10.5 and ask 11.
    if (later.bid) kept.bid = later.bid;
    if (later.ask) kept.ask = later.ask;
    if (later.last) kept.last = later.last;
    if (later.time) kept.time = later.time;
    if (later.volume) kept.volume = later.volume;
    if (later.bid_size) kept.bid_size = later.bid_size;
    if (later.ask_size) kept.ask_size = later.ask_size;
    if (later.last_size) kept.last_size = later.last_size;
    return true;
}

bool merge_event(BrokerEvent& queued, BrokerEvent& incoming) {
    // Matching alternatives are required first, so the std::get calls below cannot throw.
    if (queued.index() != incoming.index()) return false;
    if (auto* later = std::get_if<event::Quote>(&incoming))
        return fold_quote(std::get<event::Quote>(queued), *later);
    if (auto* later = std::get_if<event::Depth>(&incoming)) {
        auto& earlier = std::get<event::Depth>(queued);
        if (earlier.symbol != later->symbol) return false;
        earlier = std::move(*later);
        return true;
    }
    return false;
}

bool droppable_event(const BrokerEvent& event) {
    return std::holds_alternative<event::TimeAndSale>(event) || std::holds_alternative<event::Heartbeat>(event);
}

}  // namespace

OverflowPolicy<BrokerEvent> broker_event_overflow() { return {.merge = merge_event, .droppable = droppable_event}; }

}  // namespace kelvaro::model
