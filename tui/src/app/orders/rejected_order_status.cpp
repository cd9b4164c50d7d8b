/*
 * Puts a rejected order's reason on the status line once per selection. It looks up the selected
 * order only while the orders table has focus. It remembers the reported key in the app, so later
 * frames stay quiet until the selection changes or stops being a rejected order.
 */
#include "app/orders/rejected_order_status.hpp"

#include <fmt/format.h>

#include "app/app.hpp"

namespace kelvaro::app {
namespace {

const model::Order* selected_rejected_order(const App& app) {
    if (app.focus != Focus::Orders || !app.selected_order_key) return nullptr;
    const auto found = app.session_orders.find(*app.selected_order_key);
    if (found == app.session_orders.end()) return nullptr;
    const model::Order& order = *found->second.order;
    return order.status == "REJECTED" ? &order : nullptr;
}

}  // namespace

void show_selected_rejection(App& app) {
    const model::Order* order = selected_rejected_order(app);
    if (order == nullptr) {
        // Clearing the memory lets the same order report again once it is selected again, or once
        // it turns REJECTED.
        app.rejection_shown_for.reset();
        return;
    }
    if (app.rejection_shown_for == app.selected_order_key) return;
    app.rejection_shown_for = app.selected_order_key;
    const std::string reason = order->rejectReason && !order->rejectReason->empty() ? *order->rejectReason
                                                                                     : "no reason given";
    app.set_status(fmt::format("Order {} ({}) rejected: {}", *app.selected_order_key,
                               order->instrument.value_or("?"), reason));
}

}  // namespace kelvaro::app
