/*
 * Reads the answers to TWS snapshot requests. Each read_ function pulls messages from one answer
 * subscription until its end message, skipping other kinds of messages and other accounts, and
 * fails with the subscription's error if the answer ends early. The fetch functions send the
 * request through request_answer and run the matching reader. For positions and the account
 * summary they also cancel the subscription TWS opens. fetch_positions and fetch_open_orders trace
 * a failure and return an empty list, fetch_account_summary returns nothing, and the try_ variants
 * hand the error back.
 */
#include "ibkr/loaders.hpp"
#include "model/text.hpp"

#include <fmt/format.h>

#include <set>

#include "ibkr/account_conversion.hpp"
#include "ibkr/answer_limit.hpp"
#include "ibkr/order_conversion.hpp"
#include "model/trace.hpp"
#include "tws/requests.hpp"

namespace kelvaro::ibkr {

// The summary is asked for the "All" group, and read_account_summary keeps only the rows of the
// requested account.
const std::string_view ACCOUNT_SUMMARY_TAGS =
    "AccountType,NetLiquidation,TotalCashValue,SettledCash,AccruedCash,BuyingPower,EquityWithLoanValue,"
    "PreviousEquityWithLoanValue,GrossPositionValue,RegTEquity,RegTMargin,SMA,InitMarginReq,MaintMarginReq,"
    "AvailableFunds,ExcessLiquidity,Cushion,FullInitMarginReq,FullMaintMarginReq,FullAvailableFunds,"
    "FullExcessLiquidity,LookAheadNextChange,LookAheadInitMarginReq,LookAheadMaintMarginReq,"
    "LookAheadAvailableFunds,LookAheadExcessLiquidity,HighestSeverity,DayTradesRemaining,Leverage,$LEDGER:ALL";

namespace {

// The reason an answer ended without its end message.
model::Error ended_early(const tws::Subscription& answer) {
    // The subscription's recorded error, when there is one, is preferred over the generic text.
    if (auto error = answer.error()) return *error;
    return model::Error::io("the TWS answer ended before it was complete");
}

model::Error error_reply(const tws::ErrorNotice& notice) {
    return model::Error::io(fmt::format("TWS error {}: {}", notice.code, notice.message));
}

}  // namespace

model::Result<std::vector<std::string>> read_managed_accounts(tws::Subscription& answer) {
    // Other message kinds are skipped, and the first ManagedAccounts message decides the result.
    while (auto message = answer.next()) {
        auto* accounts = std::get_if<tws::ManagedAccounts>(&*message);
        if (accounts == nullptr) continue;
        if (accounts->accounts.empty())
            return std::unexpected(model::Error::config("No managed accounts returned by TWS"));
        return std::move(accounts->accounts);
    }
    return std::unexpected(
        model::Error::config(fmt::format("Failed to get managed accounts: {}", ended_early(answer).text())));
}

model::Result<std::vector<model::Position>> read_positions(tws::Subscription& answer, const std::string& account_id) {
    std::vector<model::Position> positions;
    while (auto message = answer.next()) {
        if (std::holds_alternative<tws::PositionEnd>(*message)) return positions;
        const auto* report = std::get_if<tws::PositionData>(&*message);
        // Rows of other accounts are skipped, and a report that position_from_ibkr turns into
        // nothing is left out.
        if (report == nullptr || report->account != account_id) continue;
        if (auto position = position_from_ibkr(*report)) positions.push_back(std::move(*position));
    }
    return std::unexpected(ended_early(answer));
}

model::Result<std::vector<KnownOrder>> read_open_order_reports(tws::Subscription& answer) {
    // Status reports are remembered by id as they arrive, so each open order gets the latest
    // status received before it. A status that arrives after its order's report is not attached,
    // and an order reported twice appears twice.
    std::map<int, tws::OrderStatus> statuses;
    std::vector<KnownOrder> orders;
    while (auto message = answer.next()) {
        if (std::holds_alternative<tws::OpenOrderEnd>(*message)) return orders;
        if (auto* status = std::get_if<tws::OrderStatus>(&*message)) {
            const int id = status->order_id;
            statuses.insert_or_assign(id, std::move(*status));
        } else if (auto* report = std::get_if<tws::OpenOrder>(&*message)) {
            const auto found = statuses.find(report->order_id);
            std::optional<tws::OrderStatus> latest;
            if (found != statuses.end()) latest = found->second;
            orders.push_back(KnownOrder{.report = std::move(*report), .status = std::move(latest)});
        }
    }
    return std::unexpected(ended_early(answer));
}

model::Result<std::vector<model::Order>> read_open_orders(tws::Subscription& answer) {
    auto reports = read_open_order_reports(answer);
    if (!reports) return std::unexpected(reports.error());
    std::vector<model::Order> orders;
    orders.reserve(reports->size());
    // The status is passed as a pointer, which is null when no status arrived before the report.
    for (const KnownOrder& o : *reports) orders.push_back(order_from_ibkr(o.report, o.status ? &*o.status : nullptr));
    return orders;
}

model::Result<std::vector<tws::ExecutionData>> read_executions(tws::Subscription& answer, int request_id) {
    std::vector<tws::ExecutionData> executions;
    while (auto message = answer.next()) {
        // Only the end message with this request id finishes the read; executions and end messages
        // of other requests on the same subscription are ignored. Any error notice fails the whole
        // read, whatever its id.
        if (const auto* end = std::get_if<tws::ExecutionDataEnd>(&*message); end && end->req_id == request_id)
            return executions;
        if (const auto* notice = std::get_if<tws::ErrorNotice>(&*message))
            return std::unexpected(error_reply(*notice));
        auto* execution = std::get_if<tws::ExecutionData>(&*message);
        if (execution != nullptr && execution->req_id == request_id) executions.push_back(std::move(*execution));
    }
    return std::unexpected(ended_early(answer));
}

model::Result<std::map<std::string, double>> read_account_summary(tws::Subscription& answer,
                                                                  const std::string& account_id) {
    std::map<std::string, double> values;
    // The "$LEDGER:ALL" tag makes TWS repeat ledger tags (UnrealizedPnL,
    // RealizedPnL, ...) once per currency plus once in "BASE", the account's
    // total. The BASE row is the account's value; a row in one currency
    // never replaces it.
    std::set<std::string> from_base;
    while (auto message = answer.next()) {
        if (std::holds_alternative<tws::AccountSummaryEnd>(*message)) return values;
        if (const auto* notice = std::get_if<tws::ErrorNotice>(&*message))
            return std::unexpected(error_reply(*notice));
        const auto* row = std::get_if<tws::AccountSummaryRow>(&*message);
        if (row == nullptr || row->account != account_id) continue;
        // For example, RealizedPnL rows of USD 5, then BASE 7, then EUR 3 give 7: the BASE row
        // replaces the USD value and blocks the EUR one.
        const bool base = row->currency == "BASE";
        if (!base && from_base.contains(row->tag)) continue;
        // A value that parse_decimal rejects is skipped and leaves any earlier value of that tag
        // in place.
        if (auto value = model::parse_decimal(row->value)) {
            values.insert_or_assign(row->tag, *value);
            if (base) from_base.insert(row->tag);
        }
    }
    return std::unexpected(ended_early(answer));
}

model::Result<std::vector<model::Position>> try_fetch_positions(tws::TwsClient& client, const std::string& account_id) {
    auto answer = request_answer(client, tws::Topic::positions, tws::encode_req_positions());
    model::Result<std::vector<model::Position>> positions =
        answer ? read_positions(**answer, account_id) : std::unexpected(answer.error());
    // Positions are a subscription in TWS; only the snapshot is wanted.
    if (answer) (void)client.send(tws::encode_cancel_positions());
    return positions;
}

std::vector<model::Position> fetch_positions(tws::TwsClient& client, const std::string& account_id) {
    auto positions = try_fetch_positions(client, account_id);
    if (!positions) {
        model::write_trace_line(fmt::format("[ibkr] failed to fetch positions: {}", positions.error().text()));
        return {};
    }
    return std::move(*positions);
}

std::vector<model::Order> fetch_open_orders(tws::TwsClient& client) {
    auto answer = request_answer(client, tws::Topic::open_orders, tws::encode_req_all_open_orders());
    model::Result<std::vector<model::Order>> orders =
        answer ? read_open_orders(**answer) : std::unexpected(answer.error());
    if (!orders) {
        model::write_trace_line(fmt::format("[ibkr] failed to fetch open orders: {}", orders.error().text()));
        return {};
    }
    return std::move(*orders);
}

model::Result<std::vector<KnownOrder>> try_fetch_open_order_reports(tws::TwsClient& client) {
    auto answer = request_answer(client, tws::Topic::open_orders, tws::encode_req_all_open_orders());
    if (!answer) return std::unexpected(answer.error());
    // Unlike fetch_open_orders, a failure is handed back and the reports stay unconverted.
    return read_open_order_reports(**answer);
}

model::Result<std::vector<tws::ExecutionData>> try_fetch_executions(tws::TwsClient& client) {
    // Executions use a fresh request id, and the reader matches the end message against it.
    const int request_id = client.next_request_id();
    auto answer = request_answer(client, request_id, tws::encode_req_executions(request_id));
    if (!answer) return std::unexpected(answer.error());
    return read_executions(**answer, request_id);
}

std::optional<model::AccountMetrics> fetch_account_summary(tws::TwsClient& client, const std::string& account_id) {
    const int request_id = client.next_request_id();
    auto answer = request_answer(client, request_id, tws::encode_req_account_summary(request_id, "All", ACCOUNT_SUMMARY_TAGS));
    if (!answer) return std::nullopt;
    auto values = read_account_summary(**answer, account_id);
    (void)client.send(tws::encode_cancel_account_summary(request_id));
    if (!values || values->empty()) return std::nullopt;
    return metrics_from_summary(*values);
}

}  // namespace kelvaro::ibkr
