// orderStatus, execDetails(End) and commissionReport.

#include "tws/decoders.hpp"
#include "tws/versions.hpp"

namespace kelvaro::tws::decoders {

// orderStatus has no version field, so its layout starts at the first field.
OrderStatus order_status(FieldReader& r) {
    OrderStatus s;
    s.order_id = r.read_int("orderId");
    s.status = r.read_text("status");
    s.filled = r.read_decimal("filled");
    s.remaining = r.read_decimal("remaining");
    s.avg_fill_price = r.read_double("avgFillPrice");
    s.perm_id = r.read_long("permId");
    s.parent_id = r.read_int("parentId");
    s.last_fill_price = r.read_double("lastFillPrice");
    s.client_id = r.read_int("clientId");
    s.why_held = r.read_text("whyHeld");
    s.mkt_cap_price = r.read_double("mktCapPrice");
    return s;
}

// There is no version field. Contract fields other than symbol are consumed only to keep the
// position.
ExecutionData execution_data(FieldReader& r, int server_version) {
    ExecutionData e;
    e.req_id = r.read_int("reqId");
    e.order_id = r.read_int("orderId");
    r.read_long("conId");
    e.symbol = r.read_text("symbol");
    r.skip("secType");
    r.skip("lastTradeDateOrContractMonth");
    r.read_double("strike");
    r.skip("right", 6);  // right, multiplier, exchange, currency, localSymbol, tradingClass
    e.exec_id = r.read_text("execId");
    r.skip("time");
    e.account = r.read_text("acctNumber");
    r.skip("execExchange");
    e.side = r.read_text("side");
    e.shares = r.read_decimal("shares");
    e.price = r.read_double("price");
    r.read_long("permId");
    r.read_int("clientId");
    r.read_int("liquidation");
    e.cum_qty = r.read_decimal("cumQty");
    e.avg_price = r.read_double("avgPrice");
    r.skip("orderRef");
    r.skip("evRule");
    r.read_double("evMultiplier");
    r.skip("modelCode");
    r.read_optional_int("lastLiquidity");
    // pendingPriceRevision is sent only from pending_price_revision on; for older servers the
    // message ends at lastLiquidity.
    if (server_version >= server_version::pending_price_revision) r.read_bool("pendingPriceRevision");
    return e;
}

ExecutionDataEnd execution_data_end(FieldReader& r) {
    r.skip("version");
    return ExecutionDataEnd{r.read_int("reqId")};
}

CommissionReport commission_report(FieldReader& r) {
    CommissionReport c;
    r.skip("version");
    c.exec_id = r.read_text("execId");
    c.commission = r.read_double("commission");
    c.currency = r.read_text("currency");
    c.realized_pnl = r.read_double("realizedPNL");
    r.read_double("yield");
    // yieldRedemptionDate is read as an int to check and advance past it, and the value is
    // discarded.
    r.read_optional_int("yieldRedemptionDate");
    return c;
}

}  // namespace kelvaro::tws::decoders
