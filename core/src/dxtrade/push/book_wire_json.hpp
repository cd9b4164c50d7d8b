#pragma once
// Strict readers of the market-depth (LADDER) and time-and-sales
// (TIME_AND_SALE) push bodies, both JSON arrays.

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "dxtrade/push/wire.hpp"
#include "model/error.hpp"

namespace kelvaro::dxtrade {

model::Result<std::vector<LadderBookWire>> ladder_books_from_json(const nlohmann::json& array);
model::Result<std::vector<TimeAndSaleSymbolWire>> time_and_sale_symbols_from_json(const nlohmann::json& array);

}  // namespace kelvaro::dxtrade
