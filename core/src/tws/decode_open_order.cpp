// openOrder: the complete field sequence of server version 193 with the
// gates for 176..192. Every field is read in table order with its type
// checked; optional groups are read only when the fields already read
// switch them on.

#include "tws/decoders.hpp"
#include "tws/versions.hpp"

namespace kelvaro::tws::decoders {
namespace {

// Fields read into nothing are still parsed, so a malformed number fails the whole message, while
// skipped fields are taken without any check. The reads follow the wire order and must stay in it.
void read_contract_and_order_head(FieldReader& r, OpenOrder& o) {
    o.order_id = r.read_int("orderId");
    o.con_id = r.read_long("conId");
    o.symbol = r.read_text("symbol");
    o.sec_type = r.read_text("secType");
    r.skip("lastTradeDateOrContractMonth");
    r.read_double("strike");
    r.skip("right");
    r.skip("multiplier");
    o.exchange = r.read_text("exchange");
    o.currency = r.read_text("currency");
    o.local_symbol = r.read_text("localSymbol");
    r.skip("tradingClass");
    o.action = r.read_text("action");
    o.total_quantity = r.read_decimal("totalQuantity");
    o.order_type = r.read_text("orderType");
    o.lmt_price = r.read_double("lmtPrice");
    o.aux_price = r.read_double("auxPrice");
    o.tif = r.read_text("tif");
    o.oca_group = r.read_text("ocaGroup");
    o.account = r.read_text("account");
    r.skip("openClose");
    r.read_int("origin");
    o.order_ref = r.read_text("orderRef");
    o.client_id = r.read_int("clientId");
    o.perm_id = r.read_long("permId");
    o.outside_rth = r.read_bool("outsideRth");
    r.read_bool("hidden");
    r.read_double("discretionaryAmt");
    r.skip("goodAfterTime");
}

// sharesAllocation .. deltaNeutralDesignatedLocation
void read_allocation_to_delta_neutral(FieldReader& r, OpenOrder& o, int version) {
    r.skip("sharesAllocation");
    r.skip("faGroup", 3);  // faGroup, faMethod, faPercentage
    // faProfile is on the wire only below fa_profile_desupport. From that version on it is absent
    // and must not be consumed.
    if (version < server_version::fa_profile_desupport) r.skip("faProfile");
    r.skip("modelCode");
    r.skip("goodTillDate");
    r.skip("rule80A");
    r.read_double("percentOffset");
    r.skip("settlingFirm");
    r.read_int("shortSaleSlot");
    r.skip("designatedLocation");
    r.read_int("exemptCode");
    r.read_int("auctionStrategy");
    // These are five doubles in this exact order; each empty or largest-double field reads as
    // unset.
    for (const char* name : {"startingPrice", "stockRefPrice", "delta", "stockRangeLower", "stockRangeUpper"}) {
        r.read_double(name);
    }
    r.read_optional_int("displaySize");
    r.read_bool("blockOrder");
    r.read_bool("sweepToFill");
    r.read_bool("allOrNone");
    r.read_optional_int("minQty");
    r.read_int("ocaType");
    r.read_bool("eTradeOnly");
    r.read_bool("firmQuoteOnly");
    r.read_double("nbboPriceCap");
    o.parent_id = r.read_int("parentId");
    r.read_int("triggerMethod");
    r.read_double("volatility");
    r.read_optional_int("volatilityType");
    // A non-empty delta-neutral order type switches on the group that comes after
    // deltaNeutralAuxPrice. The aux price itself is read even when the type is empty.
    const bool delta_neutral = !r.read_text("deltaNeutralOrderType").empty();
    r.read_double("deltaNeutralAuxPrice");
    if (delta_neutral) {
        r.read_optional_int("deltaNeutralConId");
        r.skip("deltaNeutralSettlingFirm", 4);  // settling firm, clearing account, intent, openClose
        r.read_bool("deltaNeutralShortSale");
        r.read_optional_int("deltaNeutralShortSaleSlot");
        r.skip("deltaNeutralDesignatedLocation");
    }
}

// continuousUpdate .. smartComboRoutingParams
void read_trail_and_combo(FieldReader& r, OpenOrder& o) {
    r.read_bool("continuousUpdate");
    r.read_optional_int("referencePriceType");
    r.read_double("trailStopPrice");
    o.trailing_percent = r.read_double("trailingPercent");
    r.read_double("basisPoints");
    r.read_optional_int("basisPointsType");
    r.skip("comboLegsDescrip");
    // Each leg below takes exactly 8 fields, so a count larger than remaining()/8 fails here
    // instead of running past the end. For example, 2 legs with 15 fields left are rejected.
    o.combo_leg_count = r.read_count("comboLegsCount", 8);
    // r.ok() stops the loop at the first error, since later reads would only return neutral
    // values.
    for (std::size_t i = 0; i < o.combo_leg_count && r.ok(); ++i) {
        r.read_long("comboLeg.conId");
        r.read_int("comboLeg.ratio");
        r.skip("comboLeg.action", 2);  // action, exchange
        r.read_int("comboLeg.openClose");
        r.read_int("comboLeg.shortSaleSlot");
        r.skip("comboLeg.designatedLocation");
        r.read_int("comboLeg.exemptCode");
    }
    const std::size_t leg_prices = r.read_count("orderComboLegsCount", 1);
    for (std::size_t i = 0; i < leg_prices && r.ok(); ++i) r.read_double("orderComboLeg.price");
    // Each routing param is a tag/value pair, so a count of 3 skips 6 fields.
    const std::size_t params = r.read_count("smartComboRoutingParamsCount", 2);
    r.skip("smartComboRoutingParam", 2 * params);
}

// scaleInitLevelSize .. algo params
void read_scale_hedge_algo(FieldReader& r, OpenOrder& o) {
    r.read_optional_int("scaleInitLevelSize");
    r.read_optional_int("scaleSubsLevelSize");
    const auto increment = r.read_double("scalePriceIncrement");
    // An empty or unset increment is nullopt, and a zero or negative one fails the test, so the
    // seven scale fields follow only for a positive increment.
    if (increment && *increment > 0) {
        r.read_double("scalePriceAdjustValue");
        r.read_optional_int("scalePriceAdjustInterval");
        r.read_double("scaleProfitOffset");
        r.read_bool("scaleAutoReset");
        r.read_optional_int("scaleInitPosition");
        r.read_optional_int("scaleInitFillQty");
        r.read_bool("scaleRandomPercent");
    }
    // hedgeParam is present only when hedgeType is non-empty.
    if (!r.read_text("hedgeType").empty()) r.skip("hedgeParam");
    r.read_bool("optOutSmartRouting");
    r.skip("clearingAccount", 2);  // clearingAccount, clearingIntent
    r.read_bool("notHeld");
    // The three contract fields follow only when the flag reads non-zero.
    if (r.read_bool("deltaNeutralContractPresent")) {
        r.read_long("deltaNeutralContract.conId");
        r.read_double("deltaNeutralContract.delta");
        r.read_double("deltaNeutralContract.price");
    }
    o.algo_strategy = r.read_text("algoStrategy");
    // Algo params follow only for a named strategy, and each one is a tag/value pair, like the
    // routing params.
    if (!o.algo_strategy.empty()) {
        const std::size_t params = r.read_count("algoParamsCount", 2);
        r.skip("algoParam", 2 * params);
    }
}

// solicited .. randomizePrice, with the order state in between
void read_order_state(FieldReader& r, OpenOrder& o) {
    r.read_bool("solicited");
    r.read_bool("whatIf");
    o.status = r.read_text("status");
    r.skip("marginFields", 9);  // before / change / after: text, unset as max-double
    o.commission = r.read_double("commission");
    r.read_double("minCommission");
    r.read_double("maxCommission");
    o.commission_currency = r.read_text("commissionCurrency");
    o.warning_text = r.read_unescaped("warningText");
    r.read_bool("randomizeSize");
    r.read_bool("randomizePrice");
}

// Each condition starts with its type and conjunction, and the rest depends on the type. Type 5
// takes three more fields. Type 1 takes isMore, value, conId, exchange and triggerMethod, seven
// fields in all.
void read_condition(FieldReader& r) {
    const int type = r.read_int("condition.type");
    r.skip("condition.conjunction");
    // After an earlier error the type has read as 0, so nothing is dispatched.
    if (!r.ok()) return;
    switch (type) {
        case 5:  // execution
            r.skip("condition.secType", 3);
            return;
        case 1: case 3: case 4: case 6: case 7:
            r.read_bool("condition.isMore");
            r.skip("condition.value");
            // Types 1, 6 and 7 add a contract id and an exchange after the value.
            if (type == 1 || type == 6 || type == 7) {
                r.read_long("condition.conId");
                r.skip("condition.exchange");
            }
            if (type == 1) r.read_int("condition.triggerMethod");
            return;
        default:
            // The layout of an unknown condition type is not known: make the
            // whole message fail rather than misread the fields after it.
            r.fail("condition.type", "unknown condition type");
            return;
    }
}

void read_peg_bench_and_conditions(FieldReader& r, OpenOrder& o) {
    // The reference-contract group depends on the order type text read in the head, accepted in
    // either spelling.
    if (o.order_type == "PEG BENCH" || o.order_type == "PEGBENCH") {
        r.read_long("referenceContractId");
        r.read_bool("isPeggedChangeAmountDecrease");
        r.read_double("peggedChangeAmount");
        r.read_double("referenceChangeAmount");
        r.skip("referenceExchangeId");
    }
    // Every condition has at least its type and conjunction, hence the minimum of 2 fields per
    // entry.
    o.condition_count = r.read_count("conditionsCount", 2);
    for (std::size_t i = 0; i < o.condition_count && r.ok(); ++i) read_condition(r);
    // The two flags follow the list only when it is non-empty.
    if (o.condition_count > 0) {
        r.read_bool("conditionsIgnoreRth");
        r.read_bool("conditionsCancelOrder");
    }
}

// adjustedOrderType .. manualOrderIndicator
void read_tail(FieldReader& r, OpenOrder& o, int version) {
    r.skip("adjustedOrderType");
    r.read_double("triggerPrice");
    // This second trailStopPrice is the one kept in the order; the first, read in
    // read_trail_and_combo, is discarded.
    o.trail_stop_price = r.read_double("trailStopPrice2");
    for (const char* name : {"lmtPriceOffset", "adjustedStopPrice", "adjustedStopLimitPrice", "adjustedTrailingAmount"}) {
        r.read_double(name);
    }
    r.read_optional_int("adjustableTrailingUnit");
    r.skip("softDollarTier", 3);  // name, value, display name
    o.cash_qty = r.read_double("cashQty");
    r.read_bool("dontUseAutoPriceForHedge");
    r.read_bool("isOmsContainer");
    r.read_bool("discretionaryUpToLimitPrice");
    r.read_bool("usePriceMgmtAlgo");
    r.read_optional_int("duration");
    r.read_optional_int("postToAts");
    r.read_bool("autoCancelParent");
    r.read_optional_int("minTradeQty");
    r.read_optional_int("minCompeteSize");
    r.read_double("competeAgainstBestOffset");
    r.read_double("midOffsetAtWhole");
    r.read_double("midOffsetAtHalf");
    // Each of these fields is sent only from its named server version on. Reading one for an older
    // server would run past the end of the message and fail it.
    if (version >= server_version::customer_account) o.customer_account = r.read_text("customerAccount");
    if (version >= server_version::professional_customer) o.professional_customer = r.read_bool("professionalCustomer");
    if (version >= server_version::bond_accrued_interest) o.bond_accrued_interest = r.read_text("bondAccruedInterest");
    if (version >= server_version::include_overnight) o.include_overnight = r.read_bool("includeOvernight");
    if (version >= server_version::cme_tagging_fields_in_open_order) {
        o.ext_operator = r.read_text("extOperator");
        o.manual_order_indicator = r.read_optional_int("manualOrderIndicator");
    }
}

}  // namespace

// The helpers share one reader position and must run in this order, since each starts where the
// previous one stopped. read_peg_bench_and_conditions also depends on order_type from the head.
// server_version gates faProfile and the tail fields.
OpenOrder open_order(FieldReader& r, int server_version) {
    OpenOrder o;
    read_contract_and_order_head(r, o);
    read_allocation_to_delta_neutral(r, o, server_version);
    read_trail_and_combo(r, o);
    read_scale_hedge_algo(r, o);
    read_order_state(r, o);
    read_peg_bench_and_conditions(r, o);
    read_tail(r, o, server_version);
    return o;
}

}  // namespace kelvaro::tws::decoders
