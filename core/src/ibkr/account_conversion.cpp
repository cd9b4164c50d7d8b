/*
 * Converts TWS account codes, position reports and account-summary values into the model's
 * account, position and metrics records. The functions keep no state, and inputs that are absent
 * stay unset instead of becoming zero.
 */
#include "ibkr/account_conversion.hpp"

#include <charconv>
#include <cmath>

namespace kelvaro::ibkr {
namespace {

// A tag missing from the summary gives nullopt, so that metric stays unset rather than reading as
// 0.
std::optional<double> value_of(const std::map<std::string, double>& values, const std::string& tag) {
    const auto found = values.find(tag);
    if (found == values.end()) return std::nullopt;
    return found->second;
}

}  // namespace

model::Account account_from_ibkr(const std::string& code) {
    model::Account account;
    account.id = code;
    account.accountCode = code;
    account.paper_money = code.starts_with("DU");
    account.currency = "USD";
    return account;
}

std::optional<model::Position> position_from_ibkr(const tws::PositionData& report) {
    // TWS always sends a size; a report without one is treated like a flat one.
    const double size = report.position.value_or(0.0);
    // A flat report gives no position at all, so the caller lists nothing for it.
    if (size == 0.0) return std::nullopt;
    const std::string con_id = std::to_string(report.con_id);
    model::Position position;
    position.quantity = size;
    // The size's absolute value makes a short's cost positive: -100 at 12.5 gives 1250. Without an
    // average cost, both cost and costBasis stay unset.
    if (report.avg_cost) position.cost = std::abs(size) * *report.avg_cost;
    position.costBasis = report.avg_cost;
    // Example: account "U1" and con_id 265598 give the uid "U1-265598".
    position.uid = report.account + "-" + con_id;
    position.accountId = report.account;
    position.symbol = report.symbol;
    // The contract id, as text, is the instrument id, and the symbol is the position code.
    position.positionKey = model::PositionKey{.instrumentId = con_id, .positionCode = report.symbol};
    return position;
}

model::AccountMetrics metrics_from_summary(const std::map<std::string, double>& values) {
    model::AccountMetrics metrics;
    metrics.availableFunds = value_of(values, "AvailableFunds");
    metrics.openPl = value_of(values, "UnrealizedPnL");
    metrics.equity = value_of(values, "EquityWithLoanValue");
    metrics.initialMargin = value_of(values, "InitMarginReq");
    metrics.maintenanceMargin = value_of(values, "MaintMarginReq");
    metrics.netLiquidation = value_of(values, "NetLiquidation");
    metrics.cashWithoutLoan = value_of(values, "TotalCashValue");
    metrics.stockBuyingPower = value_of(values, "BuyingPower");
    metrics.dayClosedPl = value_of(values, "RealizedPnL");
    return metrics;
}

}  // namespace kelvaro::ibkr
