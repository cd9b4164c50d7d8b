/*
 * Reads DXtrade push bodies from nlohmann JSON into the wire records. Each object reader first
 * rejects a value that is not an object. It then hands every key, with its Presence rule and
 * element reader, to a WireReader and lets finish produce the result from the filled record. Array
 * readers apply a per-item reader through list_of. The unnamed namespace holds the per-item
 * readers for quotes, trades, summaries and locate orders, plus the string-map readers behind the
 * settings and route bodies.
 */
#include "dxtrade/push/wire_json.hpp"

#include "model/text.hpp"

#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dxtrade/push/envelope.hpp"
#include "dxtrade/push/wire_reader.hpp"
#include "model/json_rules.hpp"
#include "model/records_json.hpp"

namespace kelvaro::dxtrade {
namespace {

using model::read_double;
using model::read_int64;
using model::read_text;
using model::Result;
using nlohmann::json;
using enum Presence;

using model::parse_decimal;

Result<QuoteWire> quote_wire_from_json(const json& object) {
    if (!object.is_object()) return std::unexpected(model::not_an_object(object));
    QuoteWire wire;
    WireReader in(object);
    in.read<read_text>(wire.symbol, "symbol", Optional);
    in.read<read_double>(wire.bid, "bid", Optional);
    in.read<read_double>(wire.ask, "ask", Optional);
    in.read<read_double>(wire.markPrice, "markPrice", Optional);
    in.read<read_int64>(wire.date, "date", Optional);
    return in.finish(std::move(wire));
}

Result<TradeWire> trade_wire_from_json(const json& object) {
    if (!object.is_object()) return std::unexpected(model::not_an_object(object));
    TradeWire wire;
    WireReader in(object);
    in.read<read_text>(wire.symbol, "symbol", Optional);
    in.read<read_double>(wire.last, "last", Optional);
    in.read<read_int64>(wire.volume, "volume", Optional);
    in.read<read_int64>(wire.quantity, "quantity", Optional);
    in.read<read_int64>(wire.time, "time", Optional);
    in.read<read_int64>(wire.lastDirection, "lastDirection", Optional);
    return in.finish(std::move(wire));
}

Result<SummaryWire> summary_wire_from_json(const json& object) {
    if (!object.is_object()) return std::unexpected(model::not_an_object(object));
    SummaryWire wire;
    WireReader in(object);
    in.read<read_text>(wire.symbol, "symbol", Optional);
    // The day prices go through deserialize_nan_as_none, which also accepts numbers sent as text;
    // the counts use the plain integer reader.
    in.read<deserialize_nan_as_none>(wire.dayHigh, "dayHigh", Optional);
    in.read<deserialize_nan_as_none>(wire.dayLow, "dayLow", Optional);
    in.read<deserialize_nan_as_none>(wire.dayOpen, "dayOpen", Optional);
    in.read<deserialize_nan_as_none>(wire.dayClosePrice, "dayClosePrice", Optional);
    in.read<deserialize_nan_as_none>(wire.prevDayClose, "prevDayClose", Optional);
    in.read<read_int64>(wire.openInterest, "openInterest", Optional);
    in.read<read_int64>(wire.quantity, "quantity", Optional);
    return in.finish(std::move(wire));
}

Result<ShortLocateOrderWire> short_locate_order_wire_from_json(const json& object) {
    if (!object.is_object()) return std::unexpected(model::not_an_object(object));
    ShortLocateOrderWire wire;
    WireReader in(object);
    // Only orderId is Required; rejectReason is Optional, and every other key is Defaulted onto a
    // member with its wire.hpp initialiser.
    in.read<read_int64>(wire.orderId, "orderId", Required);
    in.read<read_text>(wire.accountId, "accountId", Defaulted);
    in.read<read_text>(wire.accountCode, "accountCode", Defaulted);
    in.read<read_int64>(wire.createdTime, "createdTime", Defaulted);
    in.read<read_text>(wire.state, "state", Defaulted);
    in.read<read_text>(wire.symbol, "symbol", Defaulted);
    in.read<read_int64>(wire.requestedQuantity, "requestedQuantity", Defaulted);
    in.read<read_int64>(wire.offerQuantity, "offerQuantity", Defaulted);
    in.read<read_int64>(wire.filledQuantity, "filledQuantity", Defaulted);
    in.read<read_double>(wire.offerPrice, "offerPrice", Defaulted);
    in.read<read_double>(wire.fillPrice, "fillPrice", Defaulted);
    in.read<read_double>(wire.totalPrice, "totalPrice", Defaulted);
    in.read<read_text>(wire.provider, "provider", Defaulted);
    in.read<read_int64>(wire.expiresIn, "expiresIn", Defaulted);
    in.read<read_text>(wire.rejectReason, "rejectReason", Optional);
    return in.finish(std::move(wire));
}

// A JSON object whose values are all strings.
Result<std::map<std::string, std::string>> text_map_from_json(const json& object) {
    // Used for the settings body and for each account level of the routes body.
    if (!object.is_object()) return std::unexpected(model::not_an_object(object));
    std::map<std::string, std::string> texts;
    // nlohmann's default object type is a std::map, so keys arrive sorted and the end hint is
    // always the right insertion point. The first value that is not text fails the whole map, with
    // its key named in the error.
    for (const auto& [key, value] : object.get_ref<const json::object_t&>()) {
        if (!value.is_string()) return std::unexpected(model::wrong_type(key, "a string", value));
        texts.emplace_hint(texts.end(), key, value.get_ref<const std::string&>());
    }
    return texts;
}

Result<std::map<std::string, std::map<std::string, std::string>>> route_map_from_json(const json& object) {
    if (!object.is_object()) return std::unexpected(model::not_an_object(object));
    std::map<std::string, std::map<std::string, std::string>> routes;
    for (const auto& [account, per_type] : object.get_ref<const json::object_t&>()) {
        auto texts = text_map_from_json(per_type);
        // A failure inside one account's map is wrapped with that account key in backticks, for
        // example `A1`, so the error shows which entry broke.
        if (!texts) return std::unexpected(model::nested_error(fmt::format("`{}`", account), texts.error()));
        routes.emplace_hint(routes.end(), account, std::move(*texts));
    }
    return routes;
}

}  // namespace

Result<DxTradeAccount> dxtrade_account_from_json(const json& object) {
    if (!object.is_object()) return std::unexpected(model::not_an_object(object));
    // id is looked up directly instead of through the reader because any JSON kind is accepted and
    // turned into text; for this key only its absence fails.
    const json* id = find_member(object, "id");
    if (id == nullptr) return std::unexpected(missing_key("id"));
    DxTradeAccount account;
    account.id = value_to_string(*id);
    WireReader in(object);
    in.read<read_text>(account.accountCode, "accountCode", Optional);
    in.read<model::read_bool>(account.paperMoney, "paperMoney", Optional);
    in.read<read_text>(account.cashType, "cashType", Optional);
    in.read<model::read_text_list>(account.tradeAssetTypes, "tradeAssetTypes", Optional);
    in.read<read_text>(account.currency, "currency", Optional);
    return in.finish(std::move(account));
}

Result<AccountsBody> accounts_body_from_json(const json& object) {
    if (!object.is_object()) return std::unexpected(model::not_an_object(object));
    AccountsBody body;
    WireReader in(object);
    // currentAccount goes through the same account reader; availableAccounts is Defaulted, and
    // list_of reads each element with dxtrade_account_from_json.
    in.nested(body.currentAccount, "currentAccount", Optional, dxtrade_account_from_json);
    in.nested(body.availableAccounts, "availableAccounts", Defaulted,
              [](const json& array) { return list_of<DxTradeAccount>(array, dxtrade_account_from_json); });
    return in.finish(std::move(body));
}

Result<AccountMetricsBody> account_metrics_body_from_json(const json& object) {
    if (!object.is_object()) return std::unexpected(model::not_an_object(object));
    AccountMetricsBody body;
    WireReader in(object);
    in.nested(body.allMetrics, "allMetrics", Optional, model::account_metrics_from_json);
    return in.finish(std::move(body));
}

// Each of these array readers applies one per-item reader to a JSON array through list_of.
Result<std::vector<QuoteWire>> quote_wires_from_json(const json& array) {
    return list_of<QuoteWire>(array, quote_wire_from_json);
}

Result<std::vector<TradeWire>> trade_wires_from_json(const json& array) {
    return list_of<TradeWire>(array, trade_wire_from_json);
}

Result<std::vector<SummaryWire>> summary_wires_from_json(const json& array) {
    return list_of<SummaryWire>(array, summary_wire_from_json);
}

Result<std::optional<double>> deserialize_nan_as_none(const json& object, std::string_view key) {
    // When present_member finds nothing, the result is none rather than an error.
    const json* member = model::present_member(object, key);
    if (member == nullptr) return std::nullopt;
    // Any JSON number is taken as a double.
    if (member->is_number()) return member->get<double>();
    if (!member->is_string()) return std::unexpected(model::wrong_type(key, "a number or a text", *member));
    const auto& text = member->get_ref<const std::string&>();
    // Only the exact texts "NaN" and "nan" mean none; every other spelling goes to parse_decimal,
    // so "12.5" gives 12.5. Text it cannot read is a type error, as is any value that is neither a
    // number nor text.
    if (text == "NaN" || text == "nan") return std::nullopt;
    const auto value = parse_decimal(text);
    if (!value) return std::unexpected(model::wrong_type(key, "a decimal number", *member));
    return value;
}

Result<ShortLocateDestinationsBody> short_locate_destinations_body_from_json(const json& object) {
    if (!object.is_object()) return std::unexpected(model::not_an_object(object));
    ShortLocateDestinationsBody body;
    WireReader in(object);
    // destinationCodes is Defaulted onto a vector that starts empty and is read as a list of
    // texts.
    in.read<model::read_text_list>(body.destinationCodes, "destinationCodes", Defaulted);
    return in.finish(std::move(body));
}

Result<std::vector<ShortLocateOrderWire>> short_locate_order_wires_from_json(const json& array) {
    return list_of<ShortLocateOrderWire>(array, short_locate_order_wire_from_json);
}

Result<ShortLocateUpdateBody> short_locate_update_body_from_json(const json& object) {
    if (!object.is_object()) return std::unexpected(model::not_an_object(object));
    ShortLocateUpdateBody body;
    WireReader in(object);
    // Every key is Optional here; the choice between id and requestId, and between the rate
    // fields, is made later in short_locate_from_update.
    in.read<read_text>(body.id, "id", Optional);
    in.read<read_text>(body.requestId, "requestId", Optional);
    in.read<read_text>(body.symbol, "symbol", Optional);
    in.read<read_int64>(body.requestedQuantity, "requestedQuantity", Optional);
    in.read<read_int64>(body.quantity, "quantity", Optional);
    in.read<read_text>(body.destination, "destination", Optional);
    in.read<read_text>(body.status, "status", Optional);
    in.read<read_int64>(body.availableQuantity, "availableQuantity", Optional);
    in.read<read_double>(body.rate, "rate", Optional);
    in.read<read_double>(body.ratePerShare, "ratePerShare", Optional);
    in.read<read_double>(body.totalCost, "totalCost", Optional);
    in.read<read_text>(body.expiresAt, "expiresAt", Optional);
    in.read<read_int64>(body.expirationTime, "expirationTime", Optional);
    in.read<read_int64>(body.createdTime, "createdTime", Optional);
    in.read<read_text>(body.message, "message", Optional);
    return in.finish(std::move(body));
}

Result<UserSettingsBody> user_settings_body_from_json(const json& object) {
    if (!object.is_object()) return std::unexpected(model::not_an_object(object));
    UserSettingsBody body;
    WireReader in(object);
    // settings is Required and must be an object whose values are all text.
    in.nested(body.settings, "settings", Required, text_map_from_json);
    return in.finish(std::move(body));
}

Result<DefaultRoutesBody> default_routes_body_from_json(const json& object) {
    if (!object.is_object()) return std::unexpected(model::not_an_object(object));
    DefaultRoutesBody body;
    WireReader in(object);
    // defaultRoutes is Required and has two levels, account key and then instrument type, with a
    // text at each leaf.
    in.nested(body.defaultRoutes, "defaultRoutes", Required, route_map_from_json);
    return in.finish(std::move(body));
}

}  // namespace kelvaro::dxtrade
