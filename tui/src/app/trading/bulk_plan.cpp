/*
 * Builds a BulkPlan from the app's tables and renders the texts that describe it. make_bulk_plan
 * fills targets from the session orders for the cancel kinds, or from state.positions for flatten.
 * It counts rows that cannot be sent in left_out and records positions that close_blocker stops in
 * held_back. Whole plans are compared on the second press, so everything recorded here, those
 * counts and texts included, decides whether that press sends.
 */
#include "app/trading/bulk_plan.hpp"

#include <cmath>
#include <map>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/trading/close_guard.hpp"
#include "app/orders/order_list.hpp"
#include "app/orders/quantity_text.hpp"

namespace kelvaro::app {
namespace {

// A row without an account belongs to the current one: the state keeps only
// the current account's lists (other accounts' wait in its pending lists).
bool of_account(const std::optional<std::string>& owner, const std::string& account_id) {
    return !owner || owner->empty() || *owner == account_id;
}

void add_working_orders(const App& app, BulkPlan& plan) {
    // Newest first, so targets keep the orders table's order.
    for (const model::Order* order : orders_newest_first(app.session_orders)) {
        // Orders in a final status and rows of another account are skipped without being counted.
        if (is_final_status(order->status) || !of_account(order->account, plan.account_id)) continue;
        // The instrument is an optional: an order without one never matches the active symbol.
        if (plan.kind == BulkKind::CancelSymbol && order->instrument != plan.symbol) continue;
        const std::optional<std::string> key = order_key(*order);
        // An order with no key, or an empty one, cannot be cancelled: it is counted in left_out,
        // not sent.
        if (!key || key->empty()) {
            ++plan.left_out;
            continue;
        }
        // A missing instrument or side shows as "?", and the quantity is absolute, so a missing
        // one is 0.
        plan.targets.push_back(BulkTarget{.id = *key,
                                          .symbol = order->instrument.value_or("?"),
                                          .side = order->side.value_or("?"),
                                          .quantity = std::abs(order->quantity.value_or(0.0))});
    }
}

void add_open_positions(const App& app, BulkPlan& plan) {
    for (const model::Position& position : app.state.positions) {
        if (!of_account(position.accountId, plan.account_id)) continue;
        const double held = position.quantity.value_or(0.0);
        // A NaN, infinite or zero size is skipped and not counted in left_out.
        if (!std::isfinite(held) || held == 0.0) continue;
        std::optional<std::string> symbol = position.symbol;
        // Without a symbol, the position key's code stands in for it.
        if (!symbol && position.positionKey) symbol = position.positionKey->positionCode;
        if (!symbol || symbol->empty()) {
            ++plan.left_out;
            continue;
        }
        // A position with a close already on its way is not closed twice.
        if (const std::optional<std::string> blocker = close_blocker(app, position)) {
            // Held-back positions go into the question as text, not as targets.
            plan.held_back.push_back(fmt::format("{} held back: {}", *symbol, *blocker));
            continue;
        }
        // The side closes the position: held −30 gives BUY ×30, held 30 gives SELL ×30.
        plan.targets.push_back(BulkTarget{.id = model::position_code(position),
                                          .symbol = *symbol,
                                          .side = held < 0 ? "BUY" : "SELL",
                                          .quantity = std::abs(held)});
    }
}

bool cancels(const BulkPlan& plan) { return plan.kind != BulkKind::FlattenAll; }

std::string_view plural(std::size_t count) { return count == 1 ? "" : "s"; }

// "AAPL ×2, MSFT ×1": orders per symbol, by symbol.
std::string orders_per_symbol(const std::vector<BulkTarget>& targets) {
    // std::map sorts by symbol, so the text does not depend on the orders' order.
    std::map<std::string, std::size_t> counts;
    for (const BulkTarget& target : targets) ++counts[target.symbol];
    std::string text;
    // The separator goes before every entry but the first.
    for (const auto& [symbol, count] : counts) text += fmt::format("{}{} ×{}", text.empty() ? "" : ", ", symbol, count);
    return text;
}

// "AAPL SELL ×30, MSFT BUY ×5": each position with the side that closes it.
std::string positions_listed(const std::vector<BulkTarget>& targets) {
    std::string text;
    for (const BulkTarget& target : targets)
        text += fmt::format("{}{}", text.empty() ? "" : ", ", bulk_target_text(BulkKind::FlattenAll, target));
    return text;
}

std::string left_out_text(const BulkPlan& plan) {
    std::string text;
    if (plan.left_out > 0)
        text = fmt::format("; {} without {} left out", plan.left_out, cancels(plan) ? "an order ID is" : "a symbol is");
    for (const std::string& held : plan.held_back) text += "; " + held;
    return text;
}

}  // namespace

// Exact, case-sensitive match on the configured action text.
std::optional<BulkKind> bulk_kind(std::string_view action) {
    if (action == "cancel_all") return BulkKind::CancelAll;
    if (action == "cancel_symbol") return BulkKind::CancelSymbol;
    if (action == "flatten_all") return BulkKind::FlattenAll;
    return std::nullopt;
}

BulkPlan make_bulk_plan(const App& app, BulkKind kind, const std::string& account_id, const std::string& symbol) {
    // The symbol is kept only for CancelSymbol, so plans of other kinds stay equal whichever
    // symbol is active.
    BulkPlan plan{.kind = kind, .account_id = account_id, .symbol = kind == BulkKind::CancelSymbol ? symbol : ""};
    if (cancels(plan)) {
        add_working_orders(app, plan);
    } else {
        add_open_positions(app, plan);
    }
    return plan;
}

std::string bulk_label(const BulkPlan& plan) {
    switch (plan.kind) {
    case BulkKind::CancelAll: return "Cancel all";
    case BulkKind::CancelSymbol: return fmt::format("Cancel {} orders", plan.symbol);
    case BulkKind::FlattenAll: return "Flatten all";
    }
    // Reached only for a value outside the three enumerators.
    return "Cancel all";
}

std::string bulk_question(const BulkPlan& plan, std::string_view key_text) {
    // For example: "Cancel 3 working orders of DU123 (AAPL ×2, MSFT ×1)? Press Shift+K again
    // within 2 s".
    const std::size_t count = plan.targets.size();
    if (cancels(plan)) {
        return fmt::format("Cancel {} working order{} of {} ({}{})? Press {} again within 2 s", count, plural(count),
                           plan.account_id, orders_per_symbol(plan.targets), left_out_text(plan), key_text);
    }
    return fmt::format("Close {} position{} of {} ({}{})? Press {} again within 2 s", count, plural(count),
                       plan.account_id, positions_listed(plan.targets), left_out_text(plan), key_text);
}

std::string bulk_nothing_text(const BulkPlan& plan) {
    // For example, flatten with left_out 2 reads "No open positions to close on DU123 (2 without a
    // symbol cannot be sent)".
    const std::string cannot =
        plan.left_out == 0 ? std::string()
                           : fmt::format(" ({} without {} cannot be sent)", plan.left_out,
                                         cancels(plan) ? "an order ID" : "a symbol");
    switch (plan.kind) {
    case BulkKind::CancelAll: return fmt::format("No working orders to cancel on {}{}", plan.account_id, cannot);
    case BulkKind::CancelSymbol:
        return fmt::format("No working {} orders to cancel on {}{}", plan.symbol, plan.account_id, cannot);
    case BulkKind::FlattenAll: return fmt::format("No open positions to close on {}{}", plan.account_id, cannot);
    }
    return {};
}

std::string bulk_target_text(BulkKind kind, const BulkTarget& target) {
    // Positions are named without their id; orders lead with it.
    if (kind == BulkKind::FlattenAll)
        return fmt::format("{} {} ×{}", target.symbol, target.side, compact_quantity(target.quantity));
    return fmt::format("{} {} {} ×{}", target.id, target.side, target.symbol, compact_quantity(target.quantity));
}

}  // namespace kelvaro::app
