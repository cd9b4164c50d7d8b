/*
 * Keeps a second key press from sending a duplicate order. pending_order_refusal reads two
 * per-symbol maps on App: orders_in_flight, and orders_unknown, which note_order_answer fills with
 * the key time when an answer's outcome is unknown. A refusal check on an unknown entry also
 * erases it once the hold has run out or the order stream has caught up.
 */
#include "app/trading/pending_orders.hpp"

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/trading/bulk_outcome.hpp"

namespace kelvaro::app {
namespace {

// True when the order stream has shown an order for `symbol` since `since`.
bool order_seen_since(const App& app, const std::string& symbol, std::chrono::steady_clock::time_point since) {
    for (const auto& [key, entry] : app.session_orders)
        if (entry.first_seen >= since && entry.order->instrument == symbol) return true;
    return false;
}

}  // namespace

std::optional<std::string> pending_order_refusal(App& app, const std::string& symbol,
                                                 std::chrono::steady_clock::time_point now) {
    if (app.orders_in_flight.contains(symbol)) return fmt::format("Order for {} still pending", symbol);
    const auto unknown = app.orders_unknown.find(symbol);
    if (unknown == app.orders_unknown.end()) return std::nullopt;
    // Either way out of the hold erases the entry and lets the order go. For example, keyed at t
    // and checked at t + 11 s with no newer order: 11 s > 10 s, so it is not refused. At exactly
    // 10 s it is still held.
    if (order_seen_since(app, symbol, unknown->second) || now - unknown->second > kUnknownOutcomeHold) {
        app.orders_unknown.erase(unknown);
        return std::nullopt;
    }
    return fmt::format("Order for {} has an unknown outcome — check the orders table", symbol);
}

void note_order_answer(App& app, const std::string& symbol, std::chrono::steady_clock::time_point keyed_at,
                       const model::Result<std::string>& answer) {
    if (call_outcome(answer) == CallOutcome::Unknown) app.orders_unknown[symbol] = keyed_at;
}

}  // namespace kelvaro::app
