// symbolSamples, contractData and contractDataEnd.

#include "tws/decoders.hpp"
#include "tws/versions.hpp"

namespace kelvaro::tws::decoders {
namespace {

ContractDescription read_description(FieldReader& r, int version) {
    ContractDescription d;
    d.con_id = r.read_long("conId");
    d.symbol = r.read_text("symbol");
    d.sec_type = r.read_text("secType");
    d.primary_exchange = r.read_text("primaryExchange");
    d.currency = r.read_text("currency");
    // The second argument matches the fields each entry takes, here one per derivative type.
    const std::size_t kinds = r.read_count("derivativeSecTypesCount", 1);
    // The loop stops once a read has failed, so a bad count does not keep reading.
    for (std::size_t i = 0; i < kinds && r.ok(); ++i) d.derivative_sec_types.emplace_back(r.read_text("derivativeSecType"));
    // Servers below this version send neither field, leaving both empty.
    if (version >= server_version::bond_issuer_id) {
        d.description = r.read_unescaped("description");
        d.issuer_id = r.read_text("issuerId");
    }
    return d;
}

void skip_fund_block(FieldReader& r) {
    // Seven consecutive fields skipped by one call.
    r.skip("fundName", 7);  // name .. management fee
    r.read_bool("fundClosed");
    r.read_bool("fundClosedForNewInvestors");
    r.read_bool("fundClosedForNewMoney");
    r.skip("fundNotifyAmount", 7);  // notify amount .. asset type
}

}  // namespace

SymbolSamples symbol_samples(FieldReader& r, int server_version) {
    SymbolSamples s;
    s.req_id = r.read_int("reqId");
    // Six fields per description: conId through the derivative type count.
    const std::size_t count = r.read_count("descriptionsCount", 6);
    s.descriptions.reserve(count);
    // The server version is passed down because each description's layout depends on it.
    for (std::size_t i = 0; i < count && r.ok(); ++i) s.descriptions.push_back(read_description(r, server_version));
    return s;
}

ContractData contract_data(FieldReader& r, int server_version) {
    ContractData c;
    c.req_id = r.read_int("reqId");
    c.symbol = r.read_text("symbol");
    c.sec_type = r.read_text("secType");
    c.last_trade_date_or_contract_month = r.read_text("lastTradeDateOrContractMonth");
    // Servers below this version send no separate lastTradeDate field.
    if (server_version >= server_version::last_trade_date) c.last_trade_date = r.read_text("lastTradeDate");
    c.strike = r.read_double("strike");
    c.right = r.read_text("right");
    c.exchange = r.read_text("exchange");
    c.currency = r.read_text("currency");
    c.local_symbol = r.read_text("localSymbol");
    c.market_name = r.read_text("marketName");
    c.trading_class = r.read_text("tradingClass");
    c.con_id = r.read_long("conId");
    c.min_tick = r.read_double("minTick");
    c.multiplier = r.read_text("multiplier");
    r.skip("orderTypes", 2);  // orderTypes, validExchanges
    // Read and discarded so a malformed value still fails the message; the same holds for the
    // other discarded reads below.
    r.read_int("priceMagnifier");
    r.read_long("underConId");
    c.long_name = r.read_unescaped("longName");
    c.primary_exchange = r.read_text("primaryExchange");
    r.skip("contractMonth", 4);  // contractMonth, industry, category, subcategory
    c.time_zone_id = r.read_text("timeZoneId");
    c.trading_hours = r.read_text("tradingHours");
    c.liquid_hours = r.read_text("liquidHours");
    r.skip("evRule");
    r.read_double("evMultiplier");
    const std::size_t ids = r.read_count("secIdListCount", 2);
    // Each entry of the list is two fields, so the list spans twice the count.
    r.skip("secIdList", 2 * ids);
    r.read_optional_int("aggGroup");
    r.skip("underSymbol", 4);  // underSymbol, underSecType, marketRuleIds, realExpirationDate
    c.stock_type = r.read_text("stockType");
    r.read_decimal("minSize");
    r.read_decimal("sizeIncrement");
    r.read_decimal("suggestedSizeIncrement");
    // The fund block appears only for FUND contracts from servers new enough to send it.
    if (c.sec_type == "FUND" && server_version >= server_version::fund_data_fields) skip_fund_block(r);
    if (server_version >= server_version::ineligibility_reasons) {
        const std::size_t reasons = r.read_count("ineligibilityReasonsCount", 2);
        // Each reason is two fields, as with the security id list.
        r.skip("ineligibilityReason", 2 * reasons);
    }
    return c;
}

ContractDataEnd contract_data_end(FieldReader& r) {
    // As in the other end messages, a version field precedes the request id.
    r.skip("version");
    return ContractDataEnd{r.read_int("reqId")};
}

}  // namespace kelvaro::tws::decoders
