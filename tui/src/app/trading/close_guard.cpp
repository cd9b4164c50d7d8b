/*
 * Decides whether a position may be closed, and tracks closes already sent. close_blocker checks,
 * in order, a recorded pending close for the position's identity, a working order on the reducing
 * side, and the symbol's entries in orders_in_flight and orders_unknown; close_refusal wraps the
 * first reason found. note_close_sent records the size on screen in pending_closes.
 * follow_pending_closes drops that entry once the size changes, the position disappears, or
 * kCloseHold passes.
 */
#include "app/trading/close_guard.hpp"

#include <cmath>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/draw/render_text.hpp"
#include "app/trading/selection.hpp"

namespace kelvaro::app {
namespace {

// A working order on the position's symbol on the side that reduces it.
const model::Order* working_reducing_order(const App& app, const std::string& symbol, double held) {
    // A long position (held above 0) is reduced by SELL; any other size by BUY.
    const std::string_view reducing = held > 0 ? "SELL" : "BUY";
    for (const model::Order* order : app.session_orders.working()) {
        // The first match is returned; an order without a side never matches.
        if (order->instrument == symbol && order->side.value_or("") == reducing) return order;
    }
    return nullptr;
}

std::string symbol_of(const model::Position& position) {
    if (position.symbol) return *position.symbol;
    // Same fallback as the bulk plan; the result is empty when there is neither.
    if (position.positionKey && position.positionKey->positionCode) return *position.positionKey->positionCode;
    return "";
}

}  // namespace

std::optional<std::string> close_blocker(const App& app, const model::Position& position) {
    const std::string symbol = symbol_of(position);
    const double held = position.quantity.value_or(0.0);
    // A pending close is checked first, so its text wins over the other reasons.
    if (app.pending_closes.contains(position_identity(position)))
        return std::string("a close was already sent — wait for the position to change");
    if (const model::Order* order = working_reducing_order(app, symbol, held)) {
        return fmt::format("order {} {} ×{} is working — cancel it first", order_key(*order).value_or("?"),
                           order->side.value_or("?"), whole_number(std::abs(order->quantity.value_or(0.0))));
    }
    if (app.orders_in_flight.contains(symbol)) return std::string("an order for it is still pending");
    if (app.orders_unknown.contains(symbol))
        return std::string("an order for it has an unknown outcome — check the orders table");
    return std::nullopt;
}

std::optional<std::string> close_refusal(const App& app, const model::Position& position) {
    const std::optional<std::string> blocker = close_blocker(app, position);
    if (!blocker) return std::nullopt;
    return fmt::format("Close of {} refused: {}", symbol_of(position), *blocker);
}

void note_close_sent(App& app, const model::Position& position) {
    // Overwrites any earlier entry for the same identity and restarts its hold.
    app.pending_closes[position_identity(position)] =
        PendingClose{.quantity = position.quantity.value_or(0.0), .sent_at = std::chrono::steady_clock::now()};
}

void forget_close(App& app, const std::string& identity) { app.pending_closes.erase(identity); }

void follow_pending_closes(App& app, std::chrono::steady_clock::time_point now) {
    std::erase_if(app.pending_closes, [&](const auto& entry) {
        const auto& [identity, close] = entry;
        // A close sent 16 s ago is dropped even if the position has not changed.
        if (now - close.sent_at > kCloseHold) return true;
        for (const model::Position& position : app.state.positions)
            if (position_identity(position) == identity) return position.quantity.value_or(0.0) != close.quantity;
        return true;  // the position is gone
    });
}

double half_of_position(double held) {
    const double size = std::abs(held);
    // For example, 49 gives floor(24.5) = 24, 1 gives floor(0.5) = 0 raised to 1, and 0.4 is
    // raised to 1 and then capped at 0.4.
    return std::min(std::max(std::floor(size / 2.0), 1.0), size);
}

}  // namespace kelvaro::app
