#pragma once
// Symbol-search hits and instrument descriptions built from TWS contract
// answers.

#include <string>
#include <string_view>

#include "model/records.hpp"
#include "tws/messages.hpp"

namespace kelvaro::ibkr {

// The display name of a TWS security type ("STK" -> "Stock"); unknown codes
// are shown as they are.
std::string security_type_name(std::string_view sec_type);

model::SymbolSuggest suggest_from_ibkr(const tws::ContractDescription& description);

model::Instrument instrument_from_ibkr(const tws::ContractData& details);

}  // namespace kelvaro::ibkr
