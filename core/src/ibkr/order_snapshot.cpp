/*
 * Reads the open-order reports, notes each report and status in the known-orders registry and
 * collects the open ids that settlement compares against; orders_by_account then splits the
 * combined list into per-account Orders events.
 */
#include "ibkr/order_snapshot.hpp"

#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "ibkr/loaders.hpp"
#include "ibkr/order_conversion.hpp"
#include "ibkr/order_settlement.hpp"
#include "model/trace.hpp"

namespace kelvaro::ibkr {

std::vector<model::Order> read_orders_settling_missing(tws::TwsClient& client, KnownOrders& known) {
    auto reports = try_fetch_open_order_reports(client);
    if (!reports) {
        model::write_trace_line(fmt::format("[ibkr] failed to fetch open orders: {}", reports.error().text()));
        return {};
    }
    std::vector<model::Order> orders;
    std::set<int> open_ids;
    for (const KnownOrder& open : *reports) {
        // The notes come first, so `known` already holds the current open orders when
        // settle_orders_missing_after_connect reads it.
        known.note(open.report);
        if (open.status) known.note(*open.status);
        open_ids.insert(open.report.order_id);
        // A report without a status converts with a null status pointer.
        orders.push_back(order_from_ibkr(open.report, open.status ? &*open.status : nullptr));
    }
    for (model::Order& settled : settle_orders_missing_after_connect(client, known, open_ids))
        orders.push_back(std::move(settled));
    return orders;
}

std::vector<model::event::Orders> orders_by_account(std::vector<model::Order> orders, const std::string& current) {
    std::map<std::string, std::vector<model::Order>> by_account;
    // std::map keeps keys sorted, which gives the account order; try_emplace creates `current`'s
    // entry up front.
    by_account.try_emplace(current);
    for (model::Order& order : orders) {
        // An empty account string counts as no account: an order with account "" goes under
        // `current`.
        const std::string account = order.account && !order.account->empty() ? *order.account : current;
        by_account[account].push_back(std::move(order));
    }
    std::vector<model::event::Orders> lists;
    lists.reserve(by_account.size());
    for (auto& [account, list] : by_account) lists.push_back(model::event::Orders{account, std::move(list)});
    return lists;
}

}  // namespace kelvaro::ibkr
