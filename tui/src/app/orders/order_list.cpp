/*
 * Derives the views the order table and P&L share: an order's sort key (its time text) and order
 * key, the oldest-first reversal of the cached newest-first list, plain copies for callers that
 * need values, and the final-status test that both the working list and the realized P&L use.
 */
#include "app/orders/order_list.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "app/app.hpp"

namespace kelvaro::app {

std::string_view order_sort_key(const model::Order& order) {
    if (order.transactionTime) return *order.transactionTime;
    if (order.issueTime) return *order.issueTime;
    return {};
}

std::optional<std::string_view> order_key_view(const model::Order& order) {
    if (order.orderChainId) return std::string_view(*order.orderChainId);
    if (order.orderId) return std::string_view(*order.orderId);
    return std::nullopt;
}

const OrderRefs& orders_newest_first(const SessionOrders& session_orders) { return session_orders.newest_first(); }

// Reversing the whole list also reverses each run of equal keys, so each run is turned back to
// restore the map's order. Example: newest-first A(t2), B(t1), C(t1) reverses to C, B, A, and the
// run C, B becomes B, C, giving B, C, A.
OrderRefs oldest_first(const OrderRefs& newest_first) {
    OrderRefs refs(newest_first.rbegin(), newest_first.rend());
    auto run_start = refs.begin();
    while (run_start != refs.end()) {
        const std::string_view key = order_sort_key(**run_start);
        auto run_end = std::find_if(run_start, refs.end(),
                                    [key](const model::Order* order) { return order_sort_key(*order) != key; });
        std::reverse(run_start, run_end);
        run_start = run_end;
    }
    return refs;
}

std::vector<model::Order> sorted_orders(const SessionOrders& session_orders) {
    std::vector<model::Order> copies;
    copies.reserve(session_orders.size());
    for (const model::Order* order : orders_newest_first(session_orders)) copies.push_back(*order);
    return copies;
}

bool is_final_status(const std::optional<std::string>& status) {
    static constexpr std::array<std::string_view, 6> kFinalStatuses{
        "FILLED", "COMPLETED", "CANCELLED", "CANCELED", "REJECTED", "EXPIRED",
    };
    if (!status) return false;
    return std::ranges::find(kFinalStatuses, std::string_view(*status)) != kFinalStatuses.end();
}

}  // namespace kelvaro::app
