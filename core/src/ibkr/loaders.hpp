#pragma once
// The snapshot loaders: positions, open orders and the account summary,
// each one request and its answer. Connecting and the stream threads share
// them. They never fail: positions and open orders report a failure on
// standard error and give an empty list, the summary gives nothing.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ibkr/known_orders.hpp"
#include "model/error.hpp"
#include "model/records.hpp"
#include "tws/client.hpp"
#include "tws/subscription.hpp"

namespace kelvaro::ibkr {

// The tags asked for in the account summary, in their fixed order.
extern const std::string_view ACCOUNT_SUMMARY_TAGS;

std::vector<model::Position> fetch_positions(tws::TwsClient& client, const std::string& account_id);
// The same request, with the failure given back instead of an empty list.
model::Result<std::vector<model::Position>> try_fetch_positions(tws::TwsClient& client, const std::string& account_id);
std::vector<model::Order> fetch_open_orders(tws::TwsClient& client);
// Every open order as TWS reports it, with the failure given back.
model::Result<std::vector<KnownOrder>> try_fetch_open_order_reports(tws::TwsClient& client);
// The day's executions of every account (no filter).
model::Result<std::vector<tws::ExecutionData>> try_fetch_executions(tws::TwsClient& client);
std::optional<model::AccountMetrics> fetch_account_summary(tws::TwsClient& client, const std::string& account_id);

// The readers of one answer, up to its end message. An answer that ends
// before its end message (the connection was lost) or an error reply fails.

// The managed account codes, in TWS's order; none at all is an error.
model::Result<std::vector<std::string>> read_managed_accounts(tws::Subscription& answer);
// Positions of `account_id` that are not flat, in arrival order.
model::Result<std::vector<model::Position>> read_positions(tws::Subscription& answer, const std::string& account_id);
// Every open order, joined with the latest status of its id seen so far.
model::Result<std::vector<model::Order>> read_open_orders(tws::Subscription& answer);
// The same reports before their conversion.
model::Result<std::vector<KnownOrder>> read_open_order_reports(tws::Subscription& answer);
// The executions answering request `request_id`, up to its execDetailsEnd.
model::Result<std::vector<tws::ExecutionData>> read_executions(tws::Subscription& answer, int request_id);
// The numeric summary values of `account_id` by tag; a later row wins.
model::Result<std::map<std::string, double>> read_account_summary(tws::Subscription& answer,
                                                                  const std::string& account_id);

}  // namespace kelvaro::ibkr
