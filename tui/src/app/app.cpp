/*
 * Holds the member bodies of App and two free helpers. Status text is always logged and then
 * shown. Trading keys are checked against the repeat guard. The state's orders are mirrored into
 * the session list, and large order lists are copied into fresh memory. selected_symbol maps the
 * focused table's selected row to a symbol, using the same newest-first order the orders table
 * shows.
 */
#include "app/app.hpp"

#include "app/orders/order_list.hpp"

namespace kelvaro::app {

// The chain id wins when present, so all orders of one chain share a key.
std::optional<std::string> order_key(const model::Order& order) {
    if (order.orderChainId) return order.orderChainId;
    return order.orderId;
}

void App::set_status(std::string text) {
    // The text is logged before it is moved into the status line, so the log gets an intact copy.
    messages.add(text);
    status_message = std::move(text);
    status_alert = false;
}

void App::set_alert_status(std::string text) {
    // set_status clears the alert flag, so the flag is set after that call.
    set_status(std::move(text));
    status_alert = true;
}

// Each press updates the record, so a held key keeps counting as repeated. With a 300 ms guard,
// presses at 0, 200 and 450 ms make the last two repeats, because the gaps are 200 and 250 ms.
bool App::repeated_trading_key(const ui::KeyEvent& key) {
    const auto now = std::chrono::steady_clock::now();
    const auto guard = std::chrono::milliseconds(static_cast<std::int64_t>(config.tui.repeat_guard_ms));
    const bool repeated = last_trading_key == key && now - last_trading_at < guard;
    last_trading_key = key;
    last_trading_at = now;
    return repeated;
}

void App::note_key(const ui::KeyEvent& key) {
    // A different key breaks the pair, but the same key keeps the record for repeated_trading_key
    // to judge.
    if (last_trading_key && *last_trading_key != key) last_trading_key.reset();
}

void App::sync_session_orders() { session_orders.take(state.orders, std::chrono::steady_clock::now()); }

void App::compact_order_lists() {
    // True when it copied.
    const auto fresh_copy = [](model::OrderList& list) {
        if (list.size() < MemoryTrim::kLargeList) return false;
        list = model::OrderList(list.items());
        return true;
    };
    for (auto& [account, list] : state.pending_orders) fresh_copy(list);
    // The session's entries move to the copy, so the old list is freed.
    if (fresh_copy(state.orders)) sync_session_orders();
}

std::optional<std::string> selected_symbol(const App& app) {
    if (app.focus == Focus::Orders) {
        if (!app.orders_table.selected) return std::nullopt;
        // The selected index counts rows newest first, as the orders table lists them.
        const OrderRefs& orders = orders_newest_first(app.session_orders);
        if (*app.orders_table.selected >= orders.size()) return std::nullopt;
        return orders[*app.orders_table.selected]->instrument;
    }
    if (!app.positions_table.selected) return std::nullopt;
    if (*app.positions_table.selected >= app.state.positions.size()) return std::nullopt;
    return app.state.positions[*app.positions_table.selected].symbol;
}

}  // namespace kelvaro::app
