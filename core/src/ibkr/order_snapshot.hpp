#pragma once
// The whole order picture as TWS gives it on request: the open orders of
// every account, followed by the orders this program knew as working that
// TWS no longer lists, settled from the day's executions
// (order_settlement.hpp). Read at every connect, and again by the stream
// once the link is back after a gap in which updates may have been lost.

#include <string>
#include <vector>

#include "ibkr/known_orders.hpp"
#include "model/events.hpp"
#include "model/records.hpp"
#include "tws/client.hpp"

namespace kelvaro::ibkr {

// The open orders, noted in `known`, followed by the known working orders
// that are no longer open, settled. Without a complete list of open orders
// nothing is settled (a missing order would only mean a missing answer) and
// the list is empty.
std::vector<model::Order> read_orders_settling_missing(tws::TwsClient& client, KnownOrders& known);

// `orders` as one list per account, in account order; an order without an
// account belongs to `current`, whose list is always there (empty when it
// has no order).
std::vector<model::event::Orders> orders_by_account(std::vector<model::Order> orders, const std::string& current);

}  // namespace kelvaro::ibkr
