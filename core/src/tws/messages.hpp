#pragma once
// Incoming TWS messages as this layer decodes them. Unset numbers are
// nullopt; only the fields the program can use are kept, the rest of each
// layout is read (and checked) and dropped.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tws/market_messages.hpp"

namespace kelvaro::tws {

namespace incoming {
inline constexpr int tick_price = 1;
inline constexpr int order_status = 3;
inline constexpr int error_message = 4;
inline constexpr int open_order = 5;
inline constexpr int next_valid_id = 9;
inline constexpr int contract_data = 10;
inline constexpr int execution_data = 11;
inline constexpr int managed_accounts = 15;
inline constexpr int current_time = 49;
inline constexpr int contract_data_end = 52;
inline constexpr int open_order_end = 53;
inline constexpr int execution_data_end = 55;
inline constexpr int commission_report = 59;
inline constexpr int position_data = 61;
inline constexpr int position_end = 62;
inline constexpr int account_summary = 63;
inline constexpr int account_summary_end = 64;
inline constexpr int symbol_samples = 79;
inline constexpr int pnl = 94;
}  // namespace incoming

struct NextValidId {
    int order_id = 0;
};

struct ManagedAccounts {
    std::vector<std::string> accounts;  // in the server's order, empty items dropped
};

// Errors and notices alike; id -1 is not tied to a request.
struct ErrorNotice {
    int id = -1;
    int code = 0;
    // \uXXXX undone, then cut to its first 500 bytes: the text only ever
    // reaches the trace, the message log and the status line.
    std::string message;
    std::string advanced_order_reject_json;  // \uXXXX undone
};

struct CurrentTime {
    std::int64_t time = 0;  // seconds since 1970 UTC
};

struct PositionData {
    std::string account;
    std::int64_t con_id = 0;
    std::string symbol;
    std::string sec_type;
    std::string exchange;
    std::string currency;
    std::string local_symbol;
    std::string trading_class;
    std::optional<double> position;
    std::optional<double> avg_cost;
};

struct PositionEnd {};

struct OrderStatus {
    int order_id = 0;
    std::string status;
    std::optional<double> filled;
    std::optional<double> remaining;
    std::optional<double> avg_fill_price;
    std::int64_t perm_id = 0;
    int parent_id = 0;
    std::optional<double> last_fill_price;
    int client_id = 0;
    std::string why_held;
    std::optional<double> mkt_cap_price;
};

struct OpenOrder {
    int order_id = 0;
    // contract
    std::int64_t con_id = 0;
    std::string symbol;
    std::string sec_type;
    std::string exchange;
    std::string currency;
    std::string local_symbol;
    // order
    std::string action;
    std::optional<double> total_quantity;
    std::string order_type;
    std::optional<double> lmt_price;
    std::optional<double> aux_price;
    std::string tif;
    std::string oca_group;
    std::string account;
    std::string order_ref;
    int client_id = 0;
    std::int64_t perm_id = 0;
    bool outside_rth = false;
    int parent_id = 0;
    std::optional<double> trail_stop_price;  // the second copy, as IB's readers keep it
    std::optional<double> trailing_percent;
    std::size_t combo_leg_count = 0;
    std::string algo_strategy;
    std::size_t condition_count = 0;
    std::optional<double> cash_qty;
    std::string customer_account;
    bool professional_customer = false;
    std::string bond_accrued_interest;
    bool include_overnight = false;
    std::string ext_operator;
    std::optional<int> manual_order_indicator;
    // order state
    std::string status;
    std::optional<double> commission;
    std::string commission_currency;
    std::string warning_text;
};

struct OpenOrderEnd {};

// One execution: unsolicited (req_id -1) or an answer to reqExecutions.
// `cum_qty` and `avg_price` are the order's totals up to this execution.
struct ExecutionData {
    int req_id = -1;
    int order_id = 0;
    std::string symbol;
    std::string exec_id;
    std::string account;
    std::string side;  // "BOT" / "SLD"
    std::optional<double> shares;
    std::optional<double> price;
    std::optional<double> cum_qty;
    std::optional<double> avg_price;
};

struct ExecutionDataEnd {
    int req_id = 0;
};

struct CommissionReport {
    std::string exec_id;
    std::optional<double> commission;
    std::string currency;
    std::optional<double> realized_pnl;
};

struct AccountSummaryRow {
    int req_id = 0;
    std::string account;
    std::string tag;
    std::string value;  // text; usually a decimal number
    std::string currency;
};

struct AccountSummaryEnd {
    int req_id = 0;
};

struct Pnl {
    int req_id = 0;
    std::optional<double> daily_pnl;
    std::optional<double> unrealized_pnl;
    std::optional<double> realized_pnl;
};

struct ContractDescription {
    std::int64_t con_id = 0;
    std::string symbol;
    std::string sec_type;
    std::string primary_exchange;
    std::string currency;
    std::vector<std::string> derivative_sec_types;
    std::string description;
    std::string issuer_id;
};

struct SymbolSamples {
    int req_id = 0;
    std::vector<ContractDescription> descriptions;
};

struct ContractData {
    int req_id = 0;
    std::string symbol;
    std::string sec_type;
    std::string last_trade_date_or_contract_month;
    std::string last_trade_date;
    std::optional<double> strike;
    std::string right;
    std::string exchange;
    std::string currency;
    std::string local_symbol;
    std::string market_name;
    std::string trading_class;
    std::int64_t con_id = 0;
    std::optional<double> min_tick;
    std::string multiplier;
    std::string long_name;  // \uXXXX undone
    std::string primary_exchange;
    std::string time_zone_id;
    std::string trading_hours;
    std::string liquid_hours;
    std::string stock_type;
};

struct ContractDataEnd {
    int req_id = 0;
};

// A message this layer does not decode; its frame was skipped whole.
struct UnknownMessage {
    int message_id = 0;
};

using IncomingMessage =
    std::variant<NextValidId, ManagedAccounts, ErrorNotice, CurrentTime, PositionData, PositionEnd, OrderStatus,
                 OpenOrder, OpenOrderEnd, ExecutionData, ExecutionDataEnd, CommissionReport, AccountSummaryRow,
                 AccountSummaryEnd, Pnl, SymbolSamples, ContractData, ContractDataEnd, TickPrice, TickSize,
                 TickString, TickGeneric, MarketDataType, TickReqParams, TickSnapshotEnd, MarketDepth, TickByTick,
                 UnknownMessage>;

}  // namespace kelvaro::tws
