// Placing and cancelling orders on TWS, and closing a position with a limit
// order priced from its live quote.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "ibkr/answer_limit.hpp"
#include "ibkr/handle.hpp"
#include "ibkr/loaders.hpp"
#include "ibkr/timings.hpp"
#include "model/price_tick.hpp"
#include "tws/requests.hpp"

namespace kelvaro::ibkr {
namespace {

// Most failures built in this file are wrapped as config errors; the key-context, connection and
// too-late errors pass through as they come.
model::Error config_error(std::string text) { return model::Error::config(std::move(text)); }

// The market or limit order of the request; other types are refused.
model::Result<tws::PlainOrder> plain_order(const std::string& order_type, std::optional<double> limit_price) {
    tws::PlainOrder order;
    // MARKET maps to MKT with no price, so a limit price sent with a MARKET order is dropped.
    if (order_type == "MARKET") {
        order.order_type = "MKT";
    } else if (order_type == "LIMIT") {
        // A LIMIT order without a price is refused here, before any connection is looked up.
        if (!limit_price) return std::unexpected(config_error("Limit price required for LIMIT orders"));
        order.order_type = "LMT";
        order.lmt_price = limit_price;
    } else {
        return std::unexpected(config_error(fmt::format("Unsupported order type: {}", order_type)));
    }
    return order;
}

std::string tws_time_in_force(const std::string& time_in_force) {
    // Only GTC and IOC pass through; any other value, empty or unknown, becomes DAY instead of
    // being refused.
    if (time_in_force == "GTC" || time_in_force == "IOC") return time_in_force;
    return "DAY";
}

enum class CancelReply { Confirmed, Refused, Other };

// TWS answers a cancel with order statuses and, by order id, error 202 when
// the order was cancelled, or an error code when it cannot be cancelled.
CancelReply classify_cancel_reply(const tws::IncomingMessage& reply) {
    if (const auto* status = std::get_if<tws::OrderStatus>(&reply)) {
        // Any other status, Submitted or Filled included, leaves the wait going.
        if (status->status == "Cancelled" || status->status == "ApiCancelled") return CancelReply::Confirmed;
        return CancelReply::Other;
    }
    if (const auto* notice = std::get_if<tws::ErrorNotice>(&reply)) {
        const int code = notice->code;
        if (code == 202) return CancelReply::Confirmed;
        // 399 and the 2100 range are warnings that leave the order as it is.
        if (code == 399 || (code >= 2100 && code < 2200)) return CancelReply::Other;
        // Every other error code is a refusal, ending the wait with TWS's message.
        return CancelReply::Refused;
    }
    return CancelReply::Other;
}

// Waits for the outcome of a sent cancel; a refusal fails with TWS's text.
model::Result<void> await_cancel(tws::Subscription& replies) {
    // Replies classified Other are skipped, so the loop ends at the first Confirmed or Refused
    // reply or when the subscription closes.
    while (auto reply = replies.next()) {
        switch (classify_cancel_reply(*reply)) {
            case CancelReply::Confirmed:
                return {};
            case CancelReply::Refused: {
                // Refused comes only from an ErrorNotice, so this std::get holds that alternative.
                const auto& notice = std::get<tws::ErrorNotice>(*reply);
                return std::unexpected(config_error(
                    fmt::format("Failed to cancel order: TWS error {}: {}", notice.code, notice.message)));
            }
            case CancelReply::Other:
                break;
        }
    }
    // The replies ended without a verdict: the connection was lost or TWS
    // did not answer in time. Whether the order is cancelled is unknown, so
    // this is not reported as done; the order stream shows what happened.
    if (auto error = replies.error())
        return std::unexpected(config_error(fmt::format("Failed to cancel order: {}", error->text())));
    return {};
}

}  // namespace

std::optional<int> parse_order_id(std::string_view text) {
    // Accepts one optional + or - followed by digits only; spaces, a second sign or any other
    // character give nullopt.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A lone sign or empty text is not an id.
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    // The negative limit is one larger: "-2147483648" passes with limit 2147483648, while
    // "2147483648" exceeds 2147483647 and fails.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<int>::min())
                                        : std::numeric_limits<int>::max();
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // The value is built in 64 bits and checked after every digit, so it never grows past the
        // int range plus one digit and cannot overflow.
        if (value > limit) return std::nullopt;
    }
    return static_cast<int>(negative ? -value : value);
}

model::Result<std::string> IbkrHandle::place_order(const model::KeyContext& key, const std::string& symbol,
                                                   const std::string& side,
                                                   double quantity, const std::string& order_type,
                                                   std::optional<double> limit_price,
                                                   std::optional<double> /*stop_price*/,
                                                   const std::string& time_in_force,
                                                   std::optional<std::string> /*position_effect*/,
                                                   std::optional<std::string> /*instrument_id*/) const {
    // The order goes to the account named in it: the one on screen at the key.
    if (auto checked = model::check_key_context(key, current_account()); !checked)
        return std::unexpected(checked.error());
    // Any side other than exactly BUY is sent as SELL.
    const bool buy = side == "BUY";
    // A finite limit is moved onto the contract's tick, with buy telling round_to_tick which way
    // to go; a NaN or infinite price stays as given.
    if (limit_price && std::isfinite(*limit_price)) limit_price = on_contract_tick(symbol, *limit_price, buy);
    auto order = plain_order(order_type, limit_price);
    if (!order) return std::unexpected(order.error());
    order->action = buy ? "BUY" : "SELL";
    order->total_quantity = quantity;
    order->tif = tws_time_in_force(time_in_force);
    // The order names the key's account, which the check above matched against the current
    // account.
    order->account = key.account_id;
    auto connected = client();
    if (!connected) return std::unexpected(connected.error());
    tws::TwsClient& tws = **connected;
    // The send-by deadline is checked after the order is built and the client found but before an
    // order id is taken, so a late request takes no id.
    if (std::chrono::steady_clock::now() > key.send_by) return std::unexpected(model::too_late_error());
    const int order_id = tws.next_order_id();
    const std::string payload =
        tws::encode_place_order(tws.server_version(), order_id, tws::stock_contract(symbol), *order);
    // The order is recorded as PendingSubmit before the send; a failed send returns an error and
    // leaves this record in place.
    remember_placed(tws::OpenOrder{.order_id = order_id,
                                   .symbol = symbol,
                                   .sec_type = "STK",
                                   .action = order->action,
                                   .total_quantity = quantity,
                                   .order_type = order->order_type,
                                   .lmt_price = order->lmt_price,
                                   .tif = order->tif,
                                   .account = order->account,
                                   .status = "PendingSubmit"});
    if (auto sent = tws.send(payload); !sent)
        return std::unexpected(config_error(fmt::format("Failed to place order: {}", sent.error().text())));
    // Success means only that the payload was sent; TWS's own answer is not awaited here.
    return fmt::format("Order {} submitted", order_id);
}

model::Result<std::string> IbkrHandle::cancel_order(const std::string& /*account_id*/,
                                                    const std::string& order_chain_id) const {
    // The chain id must be a TWS order id in text; the account argument is not used, the cancel is
    // addressed by order id alone.
    const auto order_id = parse_order_id(order_chain_id);
    if (!order_id) return std::unexpected(config_error(fmt::format("Invalid order ID: {}", order_chain_id)));
    auto connected = client();
    if (!connected) return std::unexpected(connected.error());
    tws::TwsClient& tws = **connected;
    // The replies collected are those for this order id, which await_cancel then reads until it
    // reaches a verdict.
    auto replies = request_answer(tws, *order_id, tws::encode_cancel_order(tws.server_version(), *order_id));
    if (!replies)
        return std::unexpected(config_error(fmt::format("Failed to cancel order: {}", replies.error().text())));
    if (auto outcome = await_cancel(**replies); !outcome) return std::unexpected(outcome.error());
    return fmt::format("Order {} cancelled", *order_id);
}

double IbkrHandle::on_contract_tick(const std::string& symbol, double price, bool buy) const {
    // On a miss, the instrument lookup runs only to store the contract's tick, and its result is
    // discarded.
    std::optional<double> tick = market_data_->min_tick(symbol);
    if (!tick) {
        (void)get_instrument_info(symbol);  // remembers the contract's minTick
        tick = market_data_->min_tick(symbol);
    }
    if (!tick) return price;  // TWS refuses a price off its tick itself
    return model::round_to_tick(price, *tick, buy);
}

model::Result<std::string> IbkrHandle::close_position(const model::KeyContext& key,
                                                      const std::string& /*position_code*/,
                                                      const std::string& symbol) const {
    if (auto checked = model::check_key_context(key, current_account()); !checked)
        return std::unexpected(checked.error());
    auto connected = client();
    if (!connected) return std::unexpected(connected.error());
    // Positions are fetched over the connection for the key's account at the moment of the close.
    auto positions = try_fetch_positions(**connected, key.account_id);
    if (!positions)
        return std::unexpected(config_error(fmt::format("Close of {} failed: {}", symbol, positions.error().text())));
    const auto held = std::ranges::find_if(*positions, [&](const model::Position& p) { return p.symbol == symbol; });
    // A missing row and a row without a quantity both count as zero.
    const double quantity = held != positions->end() ? held->quantity.value_or(0.0) : 0.0;
    // The negated comparison also rejects NaN, because abs(NaN) > 0 is false; isfinite rejects
    // infinities.
    if (!(std::abs(quantity) > 0.0) || !std::isfinite(quantity))
        return std::unexpected(config_error(fmt::format("No open position in {}", symbol)));
    // A long of 100 is closed by a SELL of 100 at the bid, a short of -100 by a BUY of 100 at the
    // ask.
    const bool sell = quantity > 0.0;
    // A gateway that has sent nothing for a while has no live quote either.
    const bool link_quiet = std::chrono::steady_clock::now() - (*connected)->last_receive() > IbkrTimings{}.stale_after;
    const auto quote = link_quiet ? std::nullopt : market_data_->live_quote(symbol);
    const std::optional<double> price = quote ? (sell ? quote->bid : quote->ask) : std::nullopt;
    if (!price) return std::unexpected(config_error(fmt::format("No live quote for {} — cannot price the close", symbol)));
    const double tick = model::tick_for(market_data_->min_tick(symbol), *price);
    // Rounded with !sell, the same buy flag that place_order passes to on_contract_tick when it
    // rounds again.
    const double limit = model::round_to_tick(*price, tick, !sell);
    // place_order checks the key again and may move the limit once more onto the contract's tick.
    auto placed = place_order(key, symbol, sell ? "SELL" : "BUY", std::abs(quantity), "LIMIT", limit, std::nullopt, "DAY",
                              std::nullopt, std::nullopt);
    if (!placed) return std::unexpected(placed.error());
    // The reply reads, for example, "SELL 100 XYZ LMT <price> — Order 7 submitted".
    return fmt::format("{} {} {} LMT {} — {}", sell ? "SELL" : "BUY", std::abs(quantity), symbol,
                       model::price_text(limit, tick), *placed);
}

}  // namespace kelvaro::ibkr
