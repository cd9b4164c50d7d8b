// position, accountSummary(End) and pnl.

#include "tws/decoders.hpp"

namespace kelvaro::tws::decoders {

// Unlike the others, the version is read, not skipped: version 1 leaves trading_class and avg_cost
// at their defaults, version 2 adds tradingClass, and version 3 also adds avgCost.
PositionData position_data(FieldReader& r) {
    PositionData p;
    // The only message here whose version field changes the layout.
    const int version = r.read_int("version");
    p.account = r.read_text("account");
    p.con_id = r.read_long("conId");
    p.symbol = r.read_text("symbol");
    p.sec_type = r.read_text("secType");
    r.skip("lastTradeDateOrContractMonth");
    // Read and discarded, so a strike that is not a number still fails the message.
    r.read_double("strike");
    r.skip("right");
    r.skip("multiplier");
    p.exchange = r.read_text("exchange");
    p.currency = r.read_text("currency");
    p.local_symbol = r.read_text("localSymbol");
    if (version >= 2) p.trading_class = r.read_text("tradingClass");
    p.position = r.read_decimal("position");
    if (version >= 3) p.avg_cost = r.read_double("avgCost");
    return p;
}

AccountSummaryRow account_summary(FieldReader& r) {
    AccountSummaryRow row;
    r.skip("version");
    row.req_id = r.read_int("reqId");
    // The text fields of this message are read unescaped, unlike the plain reads used elsewhere in
    // this file.
    row.account = r.read_unescaped("account");
    row.tag = r.read_unescaped("tag");
    row.value = r.read_unescaped("value");
    row.currency = r.read_unescaped("currency");
    return row;
}

AccountSummaryEnd account_summary_end(FieldReader& r) {
    r.skip("version");
    return AccountSummaryEnd{r.read_int("reqId")};
}

// This message has no version field after the id.
Pnl pnl(FieldReader& r) {
    Pnl p;
    p.req_id = r.read_int("reqId");
    p.daily_pnl = r.read_double("dailyPnL");
    p.unrealized_pnl = r.read_double("unrealizedPnL");
    p.realized_pnl = r.read_double("realizedPnL");
    return p;
}

}  // namespace kelvaro::tws::decoders
