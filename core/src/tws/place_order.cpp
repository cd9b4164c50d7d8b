// placeOrder for a plain order, in the field order of server version 193
// with the gates for 176..192. The values are IB's defaults for a plain
// order: flags 0, exemptCode -1, transmit 1, unset numbers empty.

#include "tws/field_writer.hpp"
#include "tws/requests.hpp"
#include "tws/versions.hpp"

namespace kelvaro::tws {
namespace {

void add_empties(FieldWriter& w, int count) {
    for (int i = 0; i < count; ++i) w.add_empty();
}

void add_contract(FieldWriter& w, const RequestContract& c) {
    w.add_int(c.con_id.value_or(0)).add_text(c.symbol).add_text(c.sec_type);
    w.add_text(c.last_trade_date_or_contract_month).add_double(c.strike).add_text(c.right);
    w.add_text(c.multiplier).add_text(c.exchange).add_text(c.primary_exchange).add_text(c.currency);
    w.add_text(c.local_symbol).add_text(c.trading_class).add_text(c.sec_id_type).add_text(c.sec_id);
}

// From action to hidden.
void add_main_order_fields(FieldWriter& w, const PlainOrder& o) {
    w.add_text(o.action).add_double(o.total_quantity).add_text(o.order_type);
    w.add_double(o.lmt_price).add_double(o.aux_price).add_text(o.tif);
    w.add_empty();  // ocaGroup
    w.add_text(o.account);
    w.add_empty();                       // openClose
    w.add_int(0);                        // origin: customer
    w.add_empty();                       // orderRef
    w.add_bool(true);                    // transmit
    w.add_int(0);                        // parentId
    w.add_bool(false).add_bool(false);   // blockOrder, sweepToFill
    w.add_int(0).add_int(0);             // displaySize, triggerMethod
    w.add_bool(false).add_bool(false);   // outsideRth, hidden
}

// From sharesAllocation to randomizePrice, with no optional group switched on.
void add_middle_fields(FieldWriter& w, int server_version) {
    w.add_empty();   // sharesAllocation
    w.add_int(0);    // discretionaryAmt
    add_empties(w, 5);  // goodAfterTime, goodTillDate, faGroup, faMethod, faPercentage
    if (server_version < server_version::fa_profile_desupport) w.add_empty();  // faProfile
    w.add_empty();   // modelCode
    w.add_int(0);    // shortSaleSlot
    w.add_empty();   // designatedLocation
    w.add_int(-1);   // exemptCode
    w.add_int(0);    // ocaType
    add_empties(w, 2);  // rule80A, settlingFirm
    w.add_bool(false);  // allOrNone
    add_empties(w, 2);  // minQty, percentOffset
    w.add_bool(false).add_bool(false);  // eTradeOnly, firmQuoteOnly (TWS rejects 1)
    w.add_empty();      // nbboPriceCap
    w.add_int(0);       // auctionStrategy
    add_empties(w, 5);  // startingPrice, stockRefPrice, delta, stockRangeLower, stockRangeUpper
    w.add_bool(false);  // overridePercentageConstraints
    add_empties(w, 4);  // volatility, volatilityType, deltaNeutralOrderType, deltaNeutralAuxPrice
    w.add_bool(false);  // continuousUpdate
    add_empties(w, 10);  // referencePriceType .. hedgeType
    w.add_bool(false);   // optOutSmartRouting
    add_empties(w, 2);   // clearingAccount, clearingIntent
    w.add_bool(false).add_bool(false);  // notHeld, deltaNeutralContractPresent
    add_empties(w, 2);   // algoStrategy, algoId
    w.add_bool(false);   // whatIf
    w.add_empty();       // orderMiscOptions
    w.add_bool(false).add_bool(false).add_bool(false);  // solicited, randomizeSize, randomizePrice
}

// From conditionsCount to the end.
void add_tail_fields(FieldWriter& w, int server_version) {
    w.add_int(0);        // conditionsCount
    add_empties(w, 6);   // adjustedOrderType .. adjustedTrailingAmount
    w.add_int(0);        // adjustableTrailingUnit
    add_empties(w, 8);   // extOperator .. mifid2ExecutionAlgo
    w.add_bool(false).add_bool(false).add_bool(false);  // dontUseAutoPriceForHedge, isOmsContainer,
                                                        // discretionaryUpToLimitPrice
    add_empties(w, 3);   // usePriceMgmtAlgo, duration, postToAts
    w.add_bool(false);   // autoCancelParent
    add_empties(w, 2);   // advancedErrorOverride, manualOrderTime
    if (server_version >= server_version::customer_account) w.add_empty();
    if (server_version >= server_version::professional_customer) w.add_bool(false);
    if (has_interim_rfq_fields(server_version)) w.add_empty().add_int(kUnsetIntText);
    if (server_version >= server_version::include_overnight) w.add_bool(false);
    if (server_version >= server_version::cme_tagging_fields) w.add_int(kUnsetIntText);  // manualOrderIndicator
}

}  // namespace

std::string encode_place_order(int server_version, int order_id, const RequestContract& contract,
                               const PlainOrder& order) {
    FieldWriter w;
    w.add_int(outgoing::place_order).add_int(order_id);
    add_contract(w, contract);
    add_main_order_fields(w, order);
    add_middle_fields(w, server_version);
    add_tail_fields(w, server_version);
    return w.take_payload();
}

}  // namespace kelvaro::tws
