// WsEnvelope::into_message: the table of push message types and the decoding
// of each type's body into its message kind.

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "dxtrade/push/book_wire_json.hpp"
#include "dxtrade/push/envelope.hpp"
#include "dxtrade/push/order_completion.hpp"
#include "dxtrade/push/quote_conversion.hpp"
#include "dxtrade/push/rejections.hpp"
#include "dxtrade/push/short_locate_conversion.hpp"
#include "dxtrade/push/wire_json.hpp"
#include "model/json_rules.hpp"
#include "model/records_json.hpp"

namespace kelvaro::dxtrade {
namespace {

using model::Result;
using nlohmann::json;

// What a body decoder sees of the envelope.
struct Input {
    // References into the envelope, so an Input must not outlive the into_message call that builds
    // it.
    const json& body;
    // May be null, which value_to_string turns into empty account text.
    const json& account_id;
    // Reaches only the short-locate conversions, which need a time for requests lacking one.
    UtcNowMs now;
};

// The message made from a decoded body, or the body's error.
template <class Body, class Make>
Result<DxTradeMessage> as_message(Result<Body>&& decoded, Make make) {
    // The decoder's error is passed on untouched; into_message then drops it and yields Unknown.
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    return make(std::move(*decoded));
}

// Why a body gives Unknown although it decoded; never shown anywhere.
std::unexpected<model::Error> not_this_kind(std::string_view why) {
    // The text only routes the envelope to Unknown, since into_message discards every decode
    // error.
    return std::unexpected(model::Error::json(std::string(why)));
}

Result<DxTradeMessage> decode_accounts(const Input& in) {
    return as_message(accounts_body_from_json(in.body), [](AccountsBody&& body) -> DxTradeMessage {
        return msg::Accounts{std::move(body.availableAccounts), std::move(body.currentAccount)};
    });
}

Result<DxTradeMessage> decode_account_switched(const Input& in) {
    // This decoder cannot fail: a missing or non-string accountId gives an empty id.
    const json* id = model::present_member(in.body, "accountId");
    std::string account_id = id != nullptr && id->is_string() ? id->get<std::string>() : std::string();
    return msg::AccountSwitched{std::move(account_id)};
}

Result<DxTradeMessage> decode_account_metrics(const Input& in) {
    auto body = account_metrics_body_from_json(in.body);
    if (!body) return std::unexpected(std::move(body.error()));
    // A metrics body that reads but lacks allMetrics becomes Unknown rather than an empty metrics
    // message.
    if (!body->allMetrics) return not_this_kind("no allMetrics");
    return msg::AccountMetrics{std::move(*body->allMetrics), value_to_string(in.account_id)};
}

Result<DxTradeMessage> decode_orders(const Input& in) {
    // The account text is built before complete_orders sees the orders, then moved into the
    // message afterwards, so it must not be used again after the move.
    return as_message(model::orders_from_json(in.body), [&](std::vector<model::Order>&& orders) -> DxTradeMessage {
        std::string account_text = value_to_string(in.account_id);
        complete_orders(orders, account_text);
        return msg::Orders{std::move(account_text), std::move(orders)};
    });
}

Result<DxTradeMessage> decode_positions(const Input& in) {
    return as_message(model::positions_from_json(in.body),
                      [&](std::vector<model::Position>&& positions) -> DxTradeMessage {
                          return msg::Positions{value_to_string(in.account_id), std::move(positions)};
                      });
}

Result<DxTradeMessage> decode_quotes(const Input& in) {
    return as_message(quote_wires_from_json(in.body), [](std::vector<QuoteWire>&& wires) -> DxTradeMessage {
        return msg::Quotes{quotes_from_wires(std::move(wires))};
    });
}

Result<DxTradeMessage> decode_trades(const Input& in) {
    return as_message(trade_wires_from_json(in.body), [](std::vector<TradeWire>&& wires) -> DxTradeMessage {
        return msg::Trades{quotes_from_trades(std::move(wires))};
    });
}

// Summaries are decoded (a bad one makes the message Unknown) but not used.
Result<DxTradeMessage> decode_summaries(const Input& in) {
    // The lambda ignores the decoded wires, so only their validity decides between Summaries and
    // Unknown.
    return as_message(summary_wires_from_json(in.body), [](auto&&) -> DxTradeMessage { return msg::Summaries{}; });
}

Result<DxTradeMessage> decode_short_locate_destinations(const Input& in) {
    return as_message(short_locate_destinations_body_from_json(in.body),
                      [](ShortLocateDestinationsBody&& body) -> DxTradeMessage {
                          return msg::ShortLocateDestinations{std::move(body.destinationCodes)};
                      });
}

Result<DxTradeMessage> decode_short_locate_orders(const Input& in) {
    auto wires = short_locate_order_wires_from_json(in.body);
    if (!wires) return std::unexpected(std::move(wires.error()));
    msg::ShortLocateOrders message;
    // Each wire converts with the envelope's clock, and the conversion has no failure path, so the
    // count of requests equals the count of wires.
    message.requests.reserve(wires->size());
    for (ShortLocateOrderWire& wire : *wires)
        message.requests.push_back(short_locate_from_order(std::move(wire), in.now));
    return message;
}

Result<DxTradeMessage> decode_short_locate_update(const Input& in) {
    auto body = short_locate_update_body_from_json(in.body);
    if (!body) return std::unexpected(std::move(body.error()));
    auto request = short_locate_from_update(std::move(*body), in.now);
    // An update naming neither identifier cannot be matched to a request, so the envelope falls
    // back to Unknown.
    if (!request) return not_this_kind("neither id nor requestId");
    return msg::ShortLocateUpdate{std::move(*request)};
}

Result<DxTradeMessage> decode_instruments(const Input& in) {
    return as_message(model::instruments_from_json(in.body),
                      [](std::vector<model::Instrument>&& instruments) -> DxTradeMessage {
                          return msg::Instruments{std::move(instruments)};
                      });
}

Result<DxTradeMessage> decode_default_routes(const Input& in) {
    return as_message(default_routes_body_from_json(in.body), [](DefaultRoutesBody&& body) -> DxTradeMessage {
        return msg::DefaultRoutes{std::move(body.defaultRoutes)};
    });
}

Result<DxTradeMessage> decode_user_settings(const Input& in) {
    return as_message(user_settings_body_from_json(in.body), [](UserSettingsBody&& body) -> DxTradeMessage {
        return msg::UserSettings{std::move(body.settings)};
    });
}

Result<DxTradeMessage> decode_ladder(const Input& in) {
    return as_message(ladder_books_from_json(in.body), [](std::vector<LadderBookWire>&& books) -> DxTradeMessage {
        return msg::Ladder{std::move(books)};
    });
}

Result<DxTradeMessage> decode_time_and_sale(const Input& in) {
    return as_message(time_and_sale_symbols_from_json(in.body),
                      [](std::vector<TimeAndSaleSymbolWire>&& symbols) -> DxTradeMessage {
                          return msg::TimeAndSale{std::move(symbols)};
                      });
}

Result<DxTradeMessage> decode_rejections(const Input& in) {
    auto rejections = order_rejections_from_json(in.body);
    // A MESSAGE body that yields no rejection, such as an informational text, becomes Unknown
    // instead of an empty list.
    if (rejections.empty()) return not_this_kind("no order rejection");
    return msg::OrderRejections{std::move(rejections)};
}

using Decoder = Result<DxTradeMessage> (*)(const Input&);

// Four short-locate types share one decoder. The declared size must match the entries: more
// entries do not compile, while fewer leave empty-name null slots that decoder_for treats like an
// unknown type.
constexpr std::array<std::pair<std::string_view, Decoder>, 20> kDecoders{{
    {"ACCOUNTS", decode_accounts},
    {"ACCOUNT_SWITCHED", decode_account_switched},
    {"ACCOUNT_METRICS", decode_account_metrics},
    {"ORDERS", decode_orders},
    {"POSITIONS", decode_positions},
    {"QUOTE", decode_quotes},
    {"TRADE", decode_trades},
    {"SUMMARY", decode_summaries},
    {"SHORT_LOCATE_DESTINATIONS", decode_short_locate_destinations},
    {"SHORT_LOCATE_ORDER", decode_short_locate_orders},
    {"SHORT_LOCATE_UPDATE", decode_short_locate_update},
    {"SHORT_LOCATE_QUOTE", decode_short_locate_update},
    {"SHORT_LOCATE_STATUS", decode_short_locate_update},
    {"SHORT_LOCATE_REQUEST", decode_short_locate_update},
    {"INSTRUMENTS", decode_instruments},
    {"CMEG_DEFAULT_BROKERAGE_ROUTING", decode_default_routes},
    {"USER_SETTINGS", decode_user_settings},
    {"LADDER", decode_ladder},
    {"TIME_AND_SALE", decode_time_and_sale},
    {"MESSAGE", decode_rejections},
}};

// Linear scan with exact, case-sensitive comparison. "quote" finds nothing, and nullptr means the
// type is unknown.
Decoder decoder_for(std::string_view type) {
    for (const auto& [name, decoder] : kDecoders) {
        if (name == type) return decoder;
    }
    return nullptr;
}

}  // namespace

// Decoders take the body by const reference, so after a failed decode the body is still intact and
// can be moved into Unknown. That is why this is rvalue-qualified and moves only on the fallback
// path.
DxTradeMessage WsEnvelope::into_message(UtcNowMs now) && {
    if (const Decoder decode = decoder_for(type)) {
        auto message = decode(Input{body.get(), accountId.get(), now});
        if (message) return std::move(*message);
    }
    // Reached by unknown types and by known types whose body failed to decode alike.
    return msg::Unknown{std::move(type), std::move(body)};
}

}  // namespace kelvaro::dxtrade
