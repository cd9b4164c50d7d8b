#pragma once
// Strict readers of the push message bodies (wire.hpp). Unknown keys are
// ignored; a key of the wrong JSON type, a 64-bit integer that is not a JSON
// integer, or a missing required key fails the whole body.

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "dxtrade/push/wire.hpp"
#include "model/error.hpp"

namespace kelvaro::dxtrade {

model::Result<DxTradeAccount> dxtrade_account_from_json(const nlohmann::json& object);
model::Result<AccountsBody> accounts_body_from_json(const nlohmann::json& object);
model::Result<AccountMetricsBody> account_metrics_body_from_json(const nlohmann::json& object);

// JSON arrays of quote, trade and summary entries.
model::Result<std::vector<QuoteWire>> quote_wires_from_json(const nlohmann::json& array);
model::Result<std::vector<TradeWire>> trade_wires_from_json(const nlohmann::json& array);
model::Result<std::vector<SummaryWire>> summary_wires_from_json(const nlohmann::json& array);

// The summary price rule: absent, null, "NaN" and "nan" give none; a number
// gives its value; any other text is read as a decimal number (and fails the
// body when it is not one); other JSON types fail the body.
model::Result<std::optional<double>> deserialize_nan_as_none(const nlohmann::json& object, std::string_view key);

model::Result<ShortLocateDestinationsBody> short_locate_destinations_body_from_json(const nlohmann::json& object);
model::Result<std::vector<ShortLocateOrderWire>> short_locate_order_wires_from_json(const nlohmann::json& array);
model::Result<ShortLocateUpdateBody> short_locate_update_body_from_json(const nlohmann::json& object);

model::Result<UserSettingsBody> user_settings_body_from_json(const nlohmann::json& object);
model::Result<DefaultRoutesBody> default_routes_body_from_json(const nlohmann::json& object);

}  // namespace kelvaro::dxtrade
