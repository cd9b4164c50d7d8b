/*
 * Decides how orders ended when the program still counts them as working but TWS no longer lists
 * them as open after a connect. Executions are fetched once, deduplicated and summed per order
 * into an ExecutedPart. Each missing order then gets a synthetic status: Filled when the executed
 * quantity reaches its total, Cancelled when only part was executed, and Unknown when nothing was
 * executed, its total is unknown or executions could not be fetched. The status is noted in
 * KnownOrders and returned as model::Order records.
 */
#include "ibkr/order_settlement.hpp"

#include <algorithm>
#include <set>
#include <string>

#include <fmt/format.h>

#include "ibkr/loaders.hpp"
#include "ibkr/order_conversion.hpp"
#include "model/trace.hpp"

namespace kelvaro::ibkr {
namespace {

// Quantities within this of each other are equal (decimal text on the wire).
constexpr double kQuantityTolerance = 1e-9;

// Per-order sums: shares and notional across executions, plus the largest cumulative quantity
// reported and the average price that came with it.
struct PartSums {
    double shares = 0;
    double notional = 0;
    std::optional<double> largest_total;
    std::optional<double> total_average;
};

// A cumulative quantity from TWS is preferred to the own sums. Example without one: 100 at 10 and
// 50 at 13 give 150 at (1000 + 650) / 150 = 11. No shares give 0 with no price.
ExecutedPart part_of(const PartSums& sums) {
    if (sums.largest_total) return ExecutedPart{*sums.largest_total, sums.total_average};
    if (sums.shares <= 0) return ExecutedPart{0, std::nullopt};
    return ExecutedPart{sums.shares, sums.notional / sums.shares};
}

// The status report of a settled order: `status` with the executed part, or
// with what the order's last report said when nothing was executed.
tws::OrderStatus settled_status(const KnownOrder& order, std::string_view status, const ExecutedPart* part) {
    // Starts from the last known figures; an executed part then replaces filled and average, and
    // remaining becomes total minus filled, floored at 0: total 200, filled 150 gives 50.
    tws::OrderStatus settled{.order_id = order.report.order_id, .status = std::string(status)};
    if (order.status) {
        settled.filled = order.status->filled;
        settled.remaining = order.status->remaining;
        settled.avg_fill_price = order.status->avg_fill_price;
        settled.perm_id = order.status->perm_id;
    }
    if (part != nullptr && part->quantity > 0) {
        settled.filled = part->quantity;
        settled.avg_fill_price = part->average_price;
        if (order.report.total_quantity)
            settled.remaining = std::max(0.0, *order.report.total_quantity - part->quantity);
    }
    return settled;
}

std::string_view settled_status_text(const KnownOrder& order, const ExecutedPart* part) {
    if (part == nullptr || part->quantity <= 0 || !order.report.total_quantity) return kUnknownOrderStatus;
    // The tolerance makes 99.9999999999 executed of 100 count as Filled rather than Cancelled.
    if (part->quantity + kQuantityTolerance >= *order.report.total_quantity) return "Filled";
    return "Cancelled";
}

}  // namespace

std::map<int, ExecutedPart> executed_parts(const std::vector<tws::ExecutionData>& executions) {
    std::map<int, PartSums> sums;
    std::set<std::string> seen;
    for (const tws::ExecutionData& e : executions) {
        // A repeated non-empty exec_id is counted once; executions with an empty id are never
        // deduplicated.
        if (!e.exec_id.empty() && !seen.insert(e.exec_id).second) continue;
        PartSums& order = sums[e.order_id];
        if (e.shares && e.price) {
            order.shares += *e.shares;
            order.notional += *e.shares * *e.price;
        }
        // Using >= lets a later report of the same total replace the average price.
        if (e.cum_qty && (!order.largest_total || *e.cum_qty >= *order.largest_total)) {
            order.largest_total = e.cum_qty;
            order.total_average = e.avg_price;
        }
    }
    std::map<int, ExecutedPart> parts;
    for (const auto& [id, order] : sums) parts.emplace(id, part_of(order));
    return parts;
}

// Orders in open_ids are skipped; with executed null every missing order gets the Unknown status.
std::vector<KnownOrder> settle_missing(const std::vector<KnownOrder>& working, const std::set<int>& open_ids,
                                       const std::map<int, ExecutedPart>* executed) {
    std::vector<KnownOrder> settled;
    for (const KnownOrder& order : working) {
        const int id = order.report.order_id;
        if (open_ids.contains(id)) continue;
        const ExecutedPart* part = nullptr;
        if (executed != nullptr) {
            if (const auto found = executed->find(id); found != executed->end()) part = &found->second;
        }
        const std::string_view status = settled_status_text(order, part);
        settled.push_back(KnownOrder{.report = order.report, .status = settled_status(order, status, part)});
    }
    return settled;
}

std::vector<model::Order> settle_orders_missing_after_connect(tws::TwsClient& client, KnownOrders& known,
                                                              const std::set<int>& open_ids) {
    const std::vector<KnownOrder> working = known.working();
    // Checked first so executions are fetched only when at least one working order has vanished.
    const bool any_missing =
        std::ranges::any_of(working, [&](const KnownOrder& o) { return !open_ids.contains(o.report.order_id); });
    if (!any_missing) return {};
    std::optional<std::map<int, ExecutedPart>> executed;
    if (auto executions = try_fetch_executions(client)) {
        executed = executed_parts(*executions);
    } else {
        // A failed fetch is only traced; settlement goes on without executions, so every missing
        // order becomes Unknown.
        model::write_trace_line(
            fmt::format("[ibkr] failed to fetch executions: {}", executions.error().text()));
    }
    std::vector<model::Order> orders;
    for (const KnownOrder& order : settle_missing(working, open_ids, executed ? &*executed : nullptr)) {
        model::write_trace_line(fmt::format("[ibkr] order {} is no longer open at TWS: {}", order.report.order_id,
                                            order.status->status));
        known.note(*order.status);
        orders.push_back(order_from_ibkr(order.report, &*order.status));
    }
    return orders;
}

}  // namespace kelvaro::ibkr
