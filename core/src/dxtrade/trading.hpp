#pragma once
// The trading requests of a DXtrade session: the order (after its
// buying-power pre-check), the cancel and the close. Each returns the text
// of the server's answer, which the front end shows.

#include <optional>
#include <string>
#include <vector>

#include "dxtrade/order_bodies.hpp"
#include "model/broker.hpp"
#include "model/error.hpp"
#include "net/header.hpp"
#include "net/http_client.hpp"

namespace kelvaro::dxtrade {

// What every trading request needs from the session.
struct TradingContext {
    const net::HttpClient& client;
    std::string base_url;
    std::string tracking_id;
    std::optional<std::string> default_stock_route;
    std::optional<std::string> current_account;
    std::vector<net::Header> headers;  // the 16 session headers
};

// POSTs the pre-check (its outcome only goes to standard error) and then the
// order, on the account of the key or not at all. The order is sent exactly
// once, and never after the key's `send_by`: the pre-check gets only the time
// left before it, and is skipped when none is left.
model::Result<std::string> place_order(const TradingContext& session, const OrderRequest& order,
                                       const model::KeyContext& key);

// DELETE of the order chain; the query values are percent-encoded.
model::Result<std::string> cancel_order(const TradingContext& session, std::string_view account_id,
                                        std::string_view order_chain_id);

model::Result<std::string> close_position(const TradingContext& session, const model::KeyContext& key,
                                          std::string_view position_code, std::string_view symbol);

}  // namespace kelvaro::dxtrade
