/*
 * Turns TWS contract search hits and contract details into the model's symbol suggestions and
 * instruments. Security-type codes map to display names through a fixed table, and trading-hours
 * text is re-joined with "; ".
 */
#include "ibkr/contract_conversion.hpp"
#include "model/text.hpp"

#include <array>
#include <utility>

#include "ibkr/account_conversion.hpp"

namespace kelvaro::ibkr {
namespace {

// Searched linearly by security_type_name; the 14 in the type is the number of entries.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> SECURITY_TYPE_NAMES{{
    {"STK", "Stock"},
    {"OPT", "Option"},
    {"FUT", "Future"},
    {"CONTFUT", "ContinuousFuture"},
    {"CASH", "Forex"},
    {"BOND", "Bond"},
    {"CFD", "CFD"},
    {"FOP", "FuturesOption"},
    {"WAR", "Warrant"},
    {"IND", "Index"},
    {"FUND", "MutualFund"},
    {"CMDTY", "Commodity"},
    {"BAG", "Combo"},
    {"CRYPTO", "Crypto"},
}};

// TWS lists trading sessions separated by ";" ("20250115:0400-20250115:2000;...").
std::optional<std::string> joined_trading_hours(std::string_view hours) {
    std::string joined;
    // Example: "A;;B;" splits into "A", "", "B" and the text after the last ';'. Empty entries are
    // skipped, so the result is "A; B". Text with no ';' comes back whole.
    while (!hours.empty()) {
        const auto end = hours.find(';');
        const std::string_view entry = hours.substr(0, end);
        if (!entry.empty()) {
            if (!joined.empty()) joined += "; ";
            joined += entry;
        }
        if (end == std::string_view::npos) break;
        hours.remove_prefix(end + 1);
    }
    // Empty input, or input with only separators, leaves the hours unset rather than an empty
    // string.
    if (joined.empty()) return std::nullopt;
    return joined;
}

}  // namespace

std::string security_type_name(std::string_view sec_type) {
    // An exact, case-sensitive match; an unknown code such as "XYZ" comes back as "XYZ".
    for (const auto& [code, name] : SECURITY_TYPE_NAMES)
        if (code == sec_type) return std::string(name);
    return std::string(sec_type);
}

model::SymbolSuggest suggest_from_ibkr(const tws::ContractDescription& description) {
    model::SymbolSuggest suggest;
    suggest.id = std::to_string(description.con_id);
    suggest.name = description.symbol;
    // An empty description leaves the suggestion's description unset.
    if (!description.description.empty()) suggest.description = description.description;
    suggest.type = security_type_name(description.sec_type);
    // TWS leaves the primary exchange empty for some contracts; the hit still names one.
    suggest.exchange = description.primary_exchange.empty() ? "UNKNOWN" : description.primary_exchange;
    return suggest;
}

model::Instrument instrument_from_ibkr(const tws::ContractData& details) {
    model::Instrument instrument;
    instrument.id = std::to_string(details.con_id);
    instrument.symbol = details.symbol;
    // The long name is preferred; the market name is used when the long name is empty, even if it
    // is empty too.
    instrument.description = details.long_name.empty() ? details.market_name : details.long_name;
    instrument.type = security_type_name(details.sec_type);
    instrument.currency = details.currency;
    // A missing min tick, or one of zero or less, leaves priceIncrement unset.
    if (details.min_tick && *details.min_tick > 0) instrument.priceIncrement = details.min_tick;
    instrument.multiplier = model::parse_decimal(details.multiplier);
    instrument.tradingHours = joined_trading_hours(details.trading_hours);
    return instrument;
}

}  // namespace kelvaro::ibkr
