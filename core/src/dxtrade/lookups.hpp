#pragma once
// Instrument search, instrument info and the market-data subscriptions of a
// DXtrade session. Subscriptions never fail: a symbol whose subscription the
// server refused simply receives no push data.

#include <string>
#include <vector>

#include "dxtrade/trading.hpp"
#include "model/records.hpp"

namespace kelvaro::dxtrade {

// The suggestions of a search answer {"root":{"suggests":[...]}}; a missing
// "root" or "suggests" is an empty list. Anything else unreadable is an I/O
// error "Failed to read JSON: {}".
model::Result<std::vector<model::SymbolSuggest>> read_search_answer(std::string_view body);

model::Result<std::vector<model::SymbolSuggest>> search_symbol(const TradingContext& session, std::string_view query);
model::Result<model::Instrument> get_instrument_info(const TradingContext& session, std::string_view symbol);

std::string depth_subscription_body(const std::vector<std::string>& add, const std::vector<std::string>& remove);
std::string time_and_sale_subscription_body(const std::vector<std::string>& add,
                                            const std::vector<std::string>& remove);

void subscribe_quotes(const TradingContext& session, const std::vector<std::string>& symbols);
void subscribe_depth(const TradingContext& session, const std::vector<std::string>& add,
                     const std::vector<std::string>& remove);
void subscribe_timeandsale(const TradingContext& session, const std::vector<std::string>& add,
                           const std::vector<std::string>& remove);

}  // namespace kelvaro::dxtrade
