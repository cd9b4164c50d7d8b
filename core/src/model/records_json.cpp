/*
 * Converts between nlohmann JSON and the records. Most *_from_json readers check for an object,
 * read the fields in member order through a FieldReader, and let in.finish produce the result. The
 * list readers run one of these over an array and stop at the first bad item. Order lists then
 * share equal instruments values, and order_to_json writes an order back as compact JSON with
 * every key present.
 */
#include "model/records_json.hpp"

#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "model/json_rules.hpp"

namespace kelvaro::model {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Example: if the third item fails, two records are held, so the error is nested under "item 2",
// which is the failing item's index.
template <class Record>
Result<std::vector<Record>> list_from_json(const json& array, Result<Record> (*read_one)(const json&)) {
    if (!array.is_array()) return std::unexpected(not_an_array(array));
    std::vector<Record> records;
    // Sizing from the array length up front means the pushes do not reallocate.
    records.reserve(array.size());
    for (const json& item : array) {
        auto record = read_one(item);
        if (!record) return std::unexpected(nested_error(fmt::format("item {}", records.size()), record.error()));
        records.push_back(std::move(*record));
    }
    return records;
}

// Gives list_from_json the one-argument form that in.nested takes for the legs field.
Result<std::vector<OrderLeg>> legs_from_json(const json& array) {
    return list_from_json<OrderLeg>(array, order_leg_from_json);
}

// An empty optional becomes JSON null, so the key is written with null rather than left out.
template <class Value>
ordered_json value_or_null(const std::optional<Value>& value) {
    if (!value) return nullptr;
    return *value;
}

// Keys go in the same order order_leg_from_json reads them, since ordered_json keeps insertion
// order. Doubles pass through write_nan_as_absent, the writing side of nan_as_absent.
ordered_json leg_to_json(const OrderLeg& leg) {
    ordered_json out = ordered_json::object();
    out["instrument"] = value_or_null(leg.instrument);
    out["positionEffect"] = value_or_null(leg.positionEffect);
    out["price"] = write_nan_as_absent(leg.price);
    out["legRatio"] = write_nan_as_absent(leg.legRatio);
    out["quantity"] = write_nan_as_absent(leg.quantity);
    out["filledQuantity"] = write_nan_as_absent(leg.filledQuantity);
    out["remainingQuantity"] = write_nan_as_absent(leg.remainingQuantity);
    out["averagePrice"] = write_nan_as_absent(leg.averagePrice);
    return out;
}

ordered_json legs_to_json(const std::optional<std::vector<OrderLeg>>& legs) {
    // Absent legs become null, while a present but empty vector becomes [].
    if (!legs) return nullptr;
    ordered_json out = ordered_json::array();
    for (const OrderLeg& leg : *legs) out.push_back(leg_to_json(leg));
    return out;
}

}  // namespace

// A non-object is refused before any field is read. After that every read goes through the
// FieldReader, and in.finish decides from those reads whether the order or an error comes back.
Result<Order> order_from_json(const json& object) {
    if (!object.is_object()) return std::unexpected(not_an_object(object));
    Order order;
    FieldReader in(object);
    in.read<read_text>(order.account, "account");
    // orderId and orderChainId go through string_or_number, so a numeric id from the broker also
    // fills these text fields.
    in.string_or_number(order.orderId, "orderId");
    in.read<read_text>(order.orderCode, "orderCode");
    in.read<read_int64>(order.version, "version");
    in.read<read_text>(order.clientOrderId, "clientOrderId");
    in.read<read_text>(order.actionCode, "actionCode");
    in.read<read_int64>(order.legCount, "legCount");
    in.read<read_text>(order.type, "type");
    in.read<read_text>(order.instrument, "instrument");
    in.read<read_text>(order.status, "status");
    in.read<read_bool>(order.finalStatus, "finalStatus");
    in.read<read_text>(order.side, "side");
    in.read<read_text>(order.tif, "tif");
    // in.nested hands the legs array to legs_from_json, which reads each leg with
    // order_leg_from_json.
    in.nested(order.legs, "legs", legs_from_json);
    in.read<read_text>(order.issueTime, "issueTime");
    in.read<read_text>(order.transactionTime, "transactionTime");
    in.string_or_number(order.orderChainId, "orderChainId");
    // Quantities and prices use nan_as_absent, unlike the read_double fields of positions,
    // instruments and account figures.
    in.nan_as_absent(order.quantity, "quantity");
    in.nan_as_absent(order.limitPrice, "limitPrice");
    in.nan_as_absent(order.averagePrice, "averagePrice");
    in.nan_as_absent(order.filledQuantity, "filledQuantity");
    in.nan_as_absent(order.remainingQuantity, "remainingQuantity");
    in.read<read_text>(order.rejectReason, "rejectReason");
    in.read<read_text>(order.timeInForce, "timeInForce");
    // instruments is kept as a raw JSON value so that orders_from_json can share it across the
    // list.
    in.read<read_json_value>(order.instruments, "instruments");
    in.read<read_int64>(order.createdTime, "createdTime");
    in.read<read_int64>(order.modifiedTime, "modifiedTime");
    in.read<read_int64>(order.lastFillTime, "lastFillTime");
    return in.finish(std::move(order));
}

Result<OrderLeg> order_leg_from_json(const json& object) {
    if (!object.is_object()) return std::unexpected(not_an_object(object));
    OrderLeg leg;
    FieldReader in(object);
    in.read<read_text>(leg.instrument, "instrument");
    in.read<read_text>(leg.positionEffect, "positionEffect");
    in.nan_as_absent(leg.price, "price");
    in.nan_as_absent(leg.legRatio, "legRatio");
    in.nan_as_absent(leg.quantity, "quantity");
    in.nan_as_absent(leg.filledQuantity, "filledQuantity");
    in.nan_as_absent(leg.remainingQuantity, "remainingQuantity");
    in.nan_as_absent(leg.averagePrice, "averagePrice");
    return in.finish(std::move(leg));
}

// Unlike the other readers, this one uses no FieldReader and reports no field error. Once the
// object check passes, it returns whatever read_string_or_number gives for each key.
Result<PositionKey> position_key_from_json(const json& object) {
    if (!object.is_object()) return std::unexpected(not_an_object(object));
    PositionKey key;
    key.instrumentId = read_string_or_number(object, "instrumentId");
    key.positionCode = read_string_or_number(object, "positionCode");
    return key;
}

Result<Position> position_from_json(const json& object) {
    if (!object.is_object()) return std::unexpected(not_an_object(object));
    Position position;
    FieldReader in(object);
    in.read<read_text>(position.uid, "uid");
    in.read<read_text>(position.accountId, "accountId");
    in.nested(position.positionKey, "positionKey", position_key_from_json);
    in.read<read_double>(position.quantity, "quantity");
    in.read<read_double>(position.cost, "cost");
    in.read<read_double>(position.costBasis, "costBasis");
    in.read<read_double>(position.openCost, "openCost");
    in.read<read_double>(position.marginRate, "marginRate");
    in.read<read_int64>(position.time, "time");
    in.read<read_int64>(position.modifiedTime, "modifiedTime");
    in.read<read_text>(position.userLogin, "userLogin");
    in.read<read_json_value>(position.takeProfit, "takeProfit");
    in.read<read_json_value>(position.stopLoss, "stopLoss");
    in.read<read_text>(position.symbol, "symbol");
    return in.finish(std::move(position));
}

Result<Instrument> instrument_from_json(const json& object) {
    if (!object.is_object()) return std::unexpected(not_an_object(object));
    Instrument instrument;
    FieldReader in(object);
    in.string_or_number(instrument.id, "id");
    in.read<read_text>(instrument.symbol, "symbol");
    in.read<read_text>(instrument.description, "description");
    in.read<read_text>(instrument.type, "type");
    in.read<read_text>(instrument.subtype, "subtype");
    in.read<read_text>(instrument.currency, "currency");
    in.read<read_int32>(instrument.currencyPrecision, "currencyPrecision");
    in.read<read_int32>(instrument.precision, "precision");
    in.read<read_double>(instrument.pipsSize, "pipsSize");
    in.read<read_double>(instrument.quantityIncrement, "quantityIncrement");
    in.read<read_int32>(instrument.quantityPrecision, "quantityPrecision");
    in.read<read_double>(instrument.priceIncrement, "priceIncrement");
    in.read<read_double>(instrument.lotSize, "lotSize");
    in.read<read_double>(instrument.multiplier, "multiplier");
    in.read<read_bool>(instrument.open, "open");
    in.read<read_text>(instrument.tradingHours, "tradingHours");
    // additionalFields is read with read_text_map into a text-to-text map.
    in.read<read_text_map>(instrument.additionalFields, "additionalFields");
    return in.finish(std::move(instrument));
}

Result<AccountMetrics> account_metrics_from_json(const json& object) {
    if (!object.is_object()) return std::unexpected(not_an_object(object));
    AccountMetrics metrics;
    FieldReader in(object);
    // Twelve figures, each read through read_double in member order.
    in.read<read_double>(metrics.availableFunds, "availableFunds");
    in.read<read_double>(metrics.openPl, "openPl");
    in.read<read_double>(metrics.equity, "equity");
    in.read<read_double>(metrics.initialMargin, "initialMargin");
    in.read<read_double>(metrics.maintenanceMargin, "maintenanceMargin");
    in.read<read_double>(metrics.netLiquidation, "netLiquidation");
    in.read<read_double>(metrics.cashWithoutLoan, "cashWithoutLoan");
    in.read<read_double>(metrics.stockBuyingPower, "stockBuyingPower");
    in.read<read_double>(metrics.settledFunds, "settledFunds");
    in.read<read_double>(metrics.dayClosedPl, "dayClosedPl");
    in.read<read_double>(metrics.dayNetPl, "dayNetPl");
    in.read<read_double>(metrics.dayOpenPl, "dayOpenPl");
    return in.finish(std::move(metrics));
}

namespace {

// Orders of one list name the same few instruments over and over: equal
// "instruments" values share one parsed value, which saves most of an
// order's memory in a long list. At most kSharedInstrumentsLimit distinct
// values are remembered, so a hostile list cannot make this quadratic.
void share_equal_instruments(std::vector<Order>& orders) {
    // Past this many distinct values, new ones are no longer remembered, but values already seen
    // are still matched.
    constexpr std::size_t kSharedInstrumentsLimit = 1000;
    std::unordered_map<std::string, JsonValue> seen;
    for (Order& order : orders) {
        if (!order.instruments) continue;
        // The compact dump is the key, so two values match only when their dumps are identical
        // text.
        std::string text = order.instruments->dump();
        if (auto found = seen.find(text); found != seen.end()) {
            // A later duplicate takes the stored value. The first order with that text keeps its
            // own, which was copied into the map.
            order.instruments = found->second;
        } else if (seen.size() < kSharedInstrumentsLimit) {
            seen.emplace(std::move(text), *order.instruments);
        }
    }
}

}  // namespace

// Sharing runs only when every order parsed; on failure the error from list_from_json comes back
// unchanged.
Result<std::vector<Order>> orders_from_json(const json& array) {
    auto orders = list_from_json<Order>(array, order_from_json);
    if (orders) share_equal_instruments(*orders);
    return orders;
}

// Positions and instruments get no sharing step; their lists are returned as list_from_json built
// them.
Result<std::vector<Position>> positions_from_json(const json& array) {
    return list_from_json<Position>(array, position_from_json);
}

Result<std::vector<Instrument>> instruments_from_json(const json& array) {
    return list_from_json<Instrument>(array, instrument_from_json);
}

// Every key is written, absent ones as null. The output stops at timeInForce, so instruments and
// the three time fields after it are not part of the text.
std::string order_to_json(const Order& order) {
    ordered_json out = ordered_json::object();
    out["account"] = value_or_null(order.account);
    // write_string_or_number is the writing counterpart of the string_or_number read of these ids.
    out["orderId"] = write_string_or_number(order.orderId);
    out["orderCode"] = value_or_null(order.orderCode);
    out["version"] = value_or_null(order.version);
    out["clientOrderId"] = value_or_null(order.clientOrderId);
    out["actionCode"] = value_or_null(order.actionCode);
    out["legCount"] = value_or_null(order.legCount);
    out["type"] = value_or_null(order.type);
    out["instrument"] = value_or_null(order.instrument);
    out["status"] = value_or_null(order.status);
    out["finalStatus"] = value_or_null(order.finalStatus);
    out["side"] = value_or_null(order.side);
    out["tif"] = value_or_null(order.tif);
    out["legs"] = legs_to_json(order.legs);
    out["issueTime"] = value_or_null(order.issueTime);
    out["transactionTime"] = value_or_null(order.transactionTime);
    out["orderChainId"] = write_string_or_number(order.orderChainId);
    // The five quantity and price fields use write_nan_as_absent, as in leg_to_json.
    out["quantity"] = write_nan_as_absent(order.quantity);
    out["limitPrice"] = write_nan_as_absent(order.limitPrice);
    out["averagePrice"] = write_nan_as_absent(order.averagePrice);
    out["filledQuantity"] = write_nan_as_absent(order.filledQuantity);
    out["remainingQuantity"] = write_nan_as_absent(order.remainingQuantity);
    out["rejectReason"] = value_or_null(order.rejectReason);
    out["timeInForce"] = value_or_null(order.timeInForce);
    // Text from a broker that is not valid UTF-8 is written with replacement
    // characters: the journal must get a row rather than an exception.
    return out.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace kelvaro::model
