// Market-data messages: tick messages, depth rows and tick-by-tick prints.
// The tick messages and the depth rows start with a version field that is
// read and ignored; tickReqParams and tickByTick have none.

#include "tws/decoders.hpp"

namespace kelvaro::tws::decoders {

// Fields are taken in wire order. A missing or non-numeric field leaves the reader in error, the
// remaining reads return neutral values, and the caller drops the result.
TickPrice tick_price(FieldReader& r) {
    r.skip("version");
    TickPrice tick;
    tick.req_id = r.read_int("tickerId");
    tick.tick_type = r.read_int("tickType");
    tick.price = r.read_double("price");
    // The size goes through read_decimal, so an empty field or a sentinel text gives unset and
    // thousands commas are dropped.
    tick.size = r.read_decimal("size");
    tick.attr_mask = r.read_int("attrMask");
    return tick;
}

TickSize tick_size(FieldReader& r) {
    r.skip("version");
    TickSize tick;
    tick.req_id = r.read_int("tickerId");
    tick.tick_type = r.read_int("tickType");
    tick.size = r.read_decimal("size");
    return tick;
}

TickString tick_string(FieldReader& r) {
    r.skip("version");
    TickString tick;
    tick.req_id = r.read_int("tickerId");
    tick.tick_type = r.read_int("tickType");
    // The view points into the caller's fields, so it is turned into an owned std::string before
    // it is stored.
    tick.value = std::string(r.read_text("value"));
    return tick;
}

TickGeneric tick_generic(FieldReader& r) {
    r.skip("version");
    TickGeneric tick;
    tick.req_id = r.read_int("tickerId");
    tick.tick_type = r.read_int("tickType");
    // read_double gives nullopt for an empty field or the largest double, so an unset generic
    // value stays unset.
    tick.value = r.read_double("value");
    return tick;
}

MarketDataType market_data_type(FieldReader& r) {
    r.skip("version");
    MarketDataType type;
    type.req_id = r.read_int("reqId");
    type.type = r.read_int("marketDataType");
    return type;
}

TickReqParams tick_req_params(FieldReader& r) {
    TickReqParams params;
    params.req_id = r.read_int("tickerId");
    params.min_tick = r.read_double("minTick");
    params.bbo_exchange = std::string(r.read_text("bboExchange"));
    params.snapshot_permissions = r.read_int("snapshotPermissions");
    return params;
}

TickSnapshotEnd tick_snapshot_end(FieldReader& r) {
    r.skip("version");
    return TickSnapshotEnd{r.read_int("reqId")};
}

MarketDepth market_depth(FieldReader& r, bool level2) {
    r.skip("version");
    MarketDepth row;
    row.req_id = r.read_int("id");
    row.position = r.read_int("position");
    // Only updateMktDepthL2 carries marketMaker and isSmartDepth. Reading them for level 1 would
    // shift every later field by one.
    if (level2) row.market_maker = std::string(r.read_text("marketMaker"));
    row.operation = r.read_int("operation");
    row.side = r.read_int("side");
    row.price = r.read_double("price");
    row.size = r.read_decimal("size");
    if (level2) row.smart_depth = r.read_bool("isSmartDepth");
    // The range checks run after the whole row has been taken. fail records nothing if an earlier
    // read already failed, so the first problem is the one reported.
    if (row.operation < 0 || row.operation > 2) r.fail("operation", "is not 0, 1 or 2");
    if (row.side != 0 && row.side != 1) r.fail("side", "is not 0 or 1");
    if (row.position < 0) r.fail("position", "is negative");
    return row;
}

TickByTick tick_by_tick(FieldReader& r) {
    TickByTick tick;
    tick.req_id = r.read_int("reqId");
    tick.tick_type = r.read_int("tickType");
    tick.time = r.read_long("time");
    // tickType picks the tail. Types 1 and 2 carry a print with exchange and conditions, 3 carries
    // a bid/ask pair with sizes, and 4 carries a single midpoint.
    switch (tick.tick_type) {
        case 1:
        case 2:
            tick.price = r.read_double("price");
            tick.size = r.read_decimal("size");
            tick.attr_mask = r.read_int("attrMask");
            tick.exchange = std::string(r.read_text("exchange"));
            tick.special_conditions = std::string(r.read_text("specialConditions"));
            break;
        case 3:
            tick.bid_price = r.read_double("bidPrice");
            tick.ask_price = r.read_double("askPrice");
            tick.bid_size = r.read_decimal("bidSize");
            tick.ask_size = r.read_decimal("askSize");
            tick.attr_mask = r.read_int("attrMask");
            break;
        case 4:
            tick.mid_point = r.read_double("midPoint");
            break;
        // Any other value, known or not, reads nothing further; finish() ignores any fields left
        // over.
        default:
            break;  // type 0 (none) carries nothing more
    }
    return tick;
}

}  // namespace kelvaro::tws::decoders
