#pragma once
// JSON forms of the domain records, as the DXtrade platform sends them, and
// the JSON text of an order as the order journal stores it.
//
// Readers take a JSON object (anything else is an error), ignore unknown keys
// and read each field by its rule (see json_rules.hpp); a field of the wrong
// type fails the whole record.

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "model/error.hpp"
#include "model/records.hpp"

namespace kelvaro::model {

Result<Order> order_from_json(const nlohmann::json& object);
Result<OrderLeg> order_leg_from_json(const nlohmann::json& object);
Result<Position> position_from_json(const nlohmann::json& object);
Result<PositionKey> position_key_from_json(const nlohmann::json& object);
Result<Instrument> instrument_from_json(const nlohmann::json& object);
Result<AccountMetrics> account_metrics_from_json(const nlohmann::json& object);

// A JSON array of records; a non-array or any bad item fails the whole list.
Result<std::vector<Order>> orders_from_json(const nlohmann::json& array);
Result<std::vector<Position>> positions_from_json(const nlohmann::json& array);
Result<std::vector<Instrument>> instruments_from_json(const nlohmann::json& array);

// Compact JSON text with the keys from "account" to "timeInForce" in the
// record's order; absent fields as null, the NaN-as-absent numbers by their
// rule. "instruments", "createdTime", "modifiedTime" and "lastFillTime" are
// never written.
std::string order_to_json(const Order& order);

}  // namespace kelvaro::model
