#pragma once
// The session's order list: the orders table's order, final statuses, and
// the realized profit and loss of the closing fills (first in, first out),
// computed over references into the session map so that a draw copies no
// order.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/orders/session_orders.hpp"
#include "model/records.hpp"

namespace kelvaro::app {

class SessionOrders;

// `transactionTime`, else `issueTime`, else the empty text.
std::string_view order_sort_key(const model::Order& order);
// `orderChainId`, else `orderId`; absent when neither is there.
std::optional<std::string_view> order_key_view(const model::Order& order);

// The session's orders by descending byte order of their sort key; orders
// with equal keys keep the map's order (worked out once per change).
const OrderRefs& orders_newest_first(const SessionOrders& session_orders);
// The same orders by ascending sort key, equal keys again in the map's order:
// the newest-first list reversed with every run of equal keys turned back.
OrderRefs oldest_first(const OrderRefs& newest_first);

PnlByKey realized_pnl_by_key(std::span<const model::Order* const> orders_oldest_first);
// Realized P&L per order key over copies of the orders, oldest first.
std::map<std::string, double> realized_pnl(const std::vector<model::Order>& orders_oldest_first);

// Copies of the session orders, newest first (transactionTime, else issueTime, else "").
std::vector<model::Order> sorted_orders(const SessionOrders& session_orders);
// FILLED, COMPLETED, CANCELLED, CANCELED, REJECTED, EXPIRED.
bool is_final_status(const std::optional<std::string>& status);

}  // namespace kelvaro::app
