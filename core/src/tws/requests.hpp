#pragma once
// Payloads of the requests the client sends, laid out for a negotiated
// server version between 176 and 193. Each returns the payload only; the
// caller frames it with encode_frame().

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaro::tws {

// Outgoing message ids.
namespace outgoing {
inline constexpr int req_mkt_data = 1;
inline constexpr int cancel_mkt_data = 2;
inline constexpr int place_order = 3;
inline constexpr int cancel_order = 4;
inline constexpr int req_executions = 7;
inline constexpr int req_ids = 8;
inline constexpr int req_contract_details = 9;
inline constexpr int req_mkt_depth = 10;
inline constexpr int cancel_mkt_depth = 11;
inline constexpr int req_all_open_orders = 16;
inline constexpr int req_managed_accts = 17;
inline constexpr int req_current_time = 49;
inline constexpr int req_market_data_type = 59;
inline constexpr int req_positions = 61;
inline constexpr int req_account_summary = 62;
inline constexpr int cancel_account_summary = 63;
inline constexpr int cancel_positions = 64;
inline constexpr int start_api = 71;
inline constexpr int req_matching_symbols = 81;
inline constexpr int req_pnl = 92;
inline constexpr int cancel_pnl = 93;
inline constexpr int req_tick_by_tick_data = 97;
inline constexpr int cancel_tick_by_tick_data = 98;
}  // namespace outgoing

// The contract fields of a request; a stock is symbol, "STK", "SMART", "USD".
struct RequestContract {
    std::optional<std::int64_t> con_id;  // unset: unknown
    std::string symbol;
    std::string sec_type;
    std::string last_trade_date_or_contract_month;
    std::optional<double> strike;
    std::string right;
    std::string multiplier;
    std::string exchange;
    std::string primary_exchange;
    std::string currency;
    std::string local_symbol;
    std::string trading_class;
    std::string sec_id_type;
    std::string sec_id;
    std::string issuer_id;
};

RequestContract stock_contract(std::string symbol);

// A plain order: no combo legs, algo, conditions, hedge or peg fields.
struct PlainOrder {
    std::string action;  // "BUY" / "SELL"
    double total_quantity = 0;
    std::string order_type;  // "LMT" / "MKT"
    std::optional<double> lmt_price;
    std::optional<double> aux_price;
    std::string tif;  // "DAY" / "GTC" / "IOC"
    std::string account;
};

// Which executions reqExecutions asks for; every unset or empty item
// matches all. TWS keeps the executions of the current day.
struct ExecutionFilter {
    std::optional<int> client_id;
    std::string account;
    std::string time;  // "yyyymmdd-hh:mm:ss": executions after it
    std::string symbol;
    std::string sec_type;
    std::string exchange;
    std::string side;  // "BUY" / "SELL"
};

std::string encode_start_api(int client_id);
std::string encode_req_ids();
std::string encode_req_managed_accts();
std::string encode_req_positions();
std::string encode_cancel_positions();
std::string encode_req_all_open_orders();
std::string encode_req_current_time();
std::string encode_req_account_summary(int req_id, std::string_view group, std::string_view tags);
std::string encode_cancel_account_summary(int req_id);
std::string encode_req_pnl(int req_id, std::string_view account, std::string_view model_code);
std::string encode_cancel_pnl(int req_id);
std::string encode_req_matching_symbols(int req_id, std::string_view pattern);
std::string encode_req_contract_details(int server_version, int req_id, const RequestContract& contract,
                                        bool include_expired = false);
std::string encode_cancel_order(int server_version, int order_id);
// Answered by execDetails with `req_id` per execution, then execDetailsEnd.
std::string encode_req_executions(int req_id, const ExecutionFilter& filter = {});
// Market data. `type`: 1 live, 2 frozen, 3 delayed, 4 delayed-frozen.
std::string encode_req_market_data_type(int type);
// Top of book; `regulatory_snapshot` is billable, so callers pass false.
std::string encode_req_mkt_data(int req_id, const RequestContract& contract, std::string_view generic_ticks,
                                bool snapshot, bool regulatory_snapshot = false);
std::string encode_cancel_mkt_data(int req_id);
std::string encode_req_mkt_depth(int req_id, const RequestContract& contract, int rows, bool smart_depth);
std::string encode_cancel_mkt_depth(int req_id, bool smart_depth);
// `tick_type`: "Last", "AllLast", "BidAsk" or "MidPoint".
std::string encode_req_tick_by_tick_data(int req_id, const RequestContract& contract, std::string_view tick_type,
                                         int number_of_ticks, bool ignore_size);
std::string encode_cancel_tick_by_tick_data(int req_id);

std::string encode_place_order(int server_version, int order_id, const RequestContract& contract,
                               const PlainOrder& order);

}  // namespace kelvaro::tws
