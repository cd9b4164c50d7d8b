#pragma once
// Settling, after a (re)connect, the orders the program knew as working that
// TWS no longer lists among the open orders: they finished while the link
// was down, and the stream that would have reported it was gone.
//
// The day's executions (reqExecutions) tell each order's filled quantity
// and average price:
//   - filled in full                  -> Filled;
//   - filled in part                  -> Cancelled (no longer open, so the
//                                        rest will not fill), with the part;
//   - no execution, or the executions
//     could not be read               -> Unknown (model::kOrderStatusUnknown):
//                                        not shown as working, its last known
//                                        fill quantities kept. It is looked at
//                                        again after the next connect.
// Nothing is sent but the request for executions: no order or cancel is
// repeated.

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "ibkr/known_orders.hpp"
#include "model/records.hpp"
#include "tws/client.hpp"
#include "tws/messages.hpp"

namespace kelvaro::ibkr {

// What the executions say about one order.
struct ExecutedPart {
    double quantity = 0;
    std::optional<double> average_price;
};

// By order id. An execution listed twice (same execId) counts once; where
// TWS gives the order's running totals (cumQty, avgPrice) the largest total
// wins, else the executions are added up.
std::map<int, ExecutedPart> executed_parts(const std::vector<tws::ExecutionData>& executions);

// The final state of each `working` order whose id is not in `open_ids`, as
// the status report the order stream would have received. `executed` is
// null when the executions could not be read.
std::vector<KnownOrder> settle_missing(const std::vector<KnownOrder>& working, const std::set<int>& open_ids,
                                       const std::map<int, ExecutedPart>* executed);

// Asks TWS for the executions only when some known working order is missing
// from `open_ids`, notes the settled statuses in `known` and returns the
// settled orders.
std::vector<model::Order> settle_orders_missing_after_connect(tws::TwsClient& client, KnownOrders& known,
                                                              const std::set<int>& open_ids);

}  // namespace kelvaro::ibkr
