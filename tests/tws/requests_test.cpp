// Outgoing requests against the captured reference vectors, and the
// per-field version gates inside 176..193.

#include "tws/requests.hpp"

#include <gtest/gtest.h>

#include "tws/field_reader.hpp"
#include "tws/framing.hpp"
#include "tws_test_util.hpp"

namespace kelvaro::tws {
namespace {

using tws_test::bar_fields;

// The whole tag list is sent as one field, so its length feeds straight into the 499-byte payload
// length that the reqAccountSummary vector expects.
const char* const kAccountSummaryTags =
    "AccountType,NetLiquidation,TotalCashValue,SettledCash,AccruedCash,BuyingPower,EquityWithLoanValue,"
    "PreviousEquityWithLoanValue,GrossPositionValue,RegTEquity,RegTMargin,SMA,InitMarginReq,MaintMarginReq,"
    "AvailableFunds,ExcessLiquidity,Cushion,FullInitMarginReq,FullMaintMarginReq,FullAvailableFunds,"
    "FullExcessLiquidity,LookAheadNextChange,LookAheadInitMarginReq,LookAheadMaintMarginReq,"
    "LookAheadAvailableFunds,LookAheadExcessLiquidity,HighestSeverity,DayTradesRemaining,Leverage,$LEDGER:ALL";

// One captured request: the payload built by an encoder, the byte length that payload must have,
// and the expected payload with every NUL written as "|".
struct Vector {
    const char* name;
    std::string payload;
    std::uint32_t length;
    std::string expected;
};

TEST(Requests, MatchTheCapturedReferenceVectors) {
    // These vectors cover both a request with no version field, such as reqPnL, which starts with
    // the message id and then the request id, and requests with one, such as reqIds.
    // reqContractDetails leaves conId empty when it is unknown. cancelOrder at 193 sends no
    // version field, and 2147483647 stands for an unset value.
    const std::vector<Vector> vectors = {
        {"startApi", encode_start_api(2001), 11, "71|2|2001||"},
        {"reqIds", encode_req_ids(), 6, "8|1|1|"},
        {"reqManagedAccts", encode_req_managed_accts(), 5, "17|1|"},
        {"reqPositions", encode_req_positions(), 5, "61|1|"},
        {"cancelPositions", encode_cancel_positions(), 5, "64|1|"},
        {"reqAllOpenOrders", encode_req_all_open_orders(), 5, "16|1|"},
        {"reqCurrentTime", encode_req_current_time(), 5, "49|1|"},
        {"reqAccountSummary", encode_req_account_summary(11, "All", kAccountSummaryTags), 499,
         std::string("62|1|11|All|") + kAccountSummaryTags + "|"},
        {"cancelAccountSummary", encode_cancel_account_summary(11), 8, "63|1|11|"},
        {"reqPnL", encode_req_pnl(12, "DU1234567", ""), 17, "92|12|DU1234567||"},
        {"cancelPnL", encode_cancel_pnl(12), 6, "93|12|"},
        {"reqContractDetails", encode_req_contract_details(193, 13, stock_contract("AAPL")), 38,
         "9|8|13||AAPL|STK|||||SMART||USD|||||||"},
        {"reqMatchingSymbols", encode_req_matching_symbols(14, "AAPL"), 11, "81|14|AAPL|"},
        {"cancelOrder", encode_cancel_order(193, 1001), 20, "4|1001|||2147483647|"},
    };
    // For startApi, "71|2|2001||" is 11 bytes, so its frame header must equal the header built for
    // 11 placeholder bytes.
    for (const Vector& v : vectors) {
        EXPECT_EQ(bar_fields(v.payload), v.expected) << v.name;
        const std::string frame = encode_frame(v.payload);
        // The length is compared through encode_frame's 4-byte prefix rather than through size(),
        // so the check also covers how the frame records the length.
        EXPECT_EQ(frame.substr(0, 4), encode_frame(std::string(v.length, 'x')).substr(0, 4)) << v.name;
    }
}

// reqExecutions is not among the captured reference vectors; its layout at
// 176..193 (version 3, the request id, then the seven filter fields) is the
// one @stoqey/ib writes (frames_vs_peer_test.cpp).
TEST(Requests, ReqExecutionsWritesEveryFilterFieldAndLeavesUnsetOnesEmpty) {
    // Every filter field is set here, so the expected payload shows the order the fields are
    // written in.
    const ExecutionFilter full{.client_id = 2001, .account = "DU1234567", .time = "20250115-09:30:00",
                               .symbol = "AAPL", .sec_type = "STK", .exchange = "SMART", .side = "BUY"};
    // With no filter, each of the seven filter fields is empty. A client id of 0 is written as "0"
    // rather than being left empty the way an unset client id is.
    const std::vector<Vector> vectors = {
        {"no filter", encode_req_executions(21), 14, "7|3|21||||||||"},
        {"full filter", encode_req_executions(22, full), 59,
         "7|3|22|2001|DU1234567|20250115-09:30:00|AAPL|STK|SMART|BUY|"},
        {"client id 0 is written", encode_req_executions(23, {.client_id = 0}), 15, "7|3|23|0|||||||"},
    };
    for (const Vector& v : vectors) {
        EXPECT_EQ(bar_fields(v.payload), v.expected) << v.name;
        // Unlike the captured vectors, the length here is checked directly on the payload.
        EXPECT_EQ(v.payload.size(), v.length) << v.name;
    }
}

// The one order shared by the placeOrder tests, with no aux price; a test that needs different
// values copies it and changes fields.
PlainOrder buy_limit() {
    return PlainOrder{.action = "BUY", .total_quantity = 100, .order_type = "LMT", .lmt_price = 10.5,
                      .aux_price = std::nullopt, .tif = "DAY", .account = "DU1234567"};
}

// Captured order #3 with IB's defaults spelled out; ours differs in conId
// ("0" for unknown) and manualOrderIndicator ("2147483647" for unset).
const std::string kPlaceOrderWithDefaults =
    "3|1003|0|AAPL|STK|||||SMART||USD|||||BUY|100|LMT|10.5||DAY||DU1234567||0||1|0|0|0|0|0|0|0||0|||||||0||-1|0|||0|||"
    "0|0||0||||||0|||||0|||||||||||0|||0|0|||0||0|0|0|0|||||||0|||||||||0|0|0||||0||||0|0|2147483647|";

// The whole payload is compared with the reference, and the count of 118 split fields catches a
// field that was added or lost.
TEST(PlaceOrder, PlainLimitOrderMatchesTheReferenceWithOurTwoDocumentedDifferences) {
    const tws_test::SplitPayload split(encode_place_order(193, 1003, stock_contract("AAPL"), buy_limit()));
    EXPECT_EQ(bar_fields(split.payload), kPlaceOrderWithDefaults);
    EXPECT_EQ(split.fields.size(), 118u);
}

// Indices come from the reference layout: 16 is the action, 18 the order type, 19 the limit price
// and 21 the time in force. An unset limit price must leave field 19 empty.
TEST(PlaceOrder, MarketOrderLeavesThePriceEmpty) {
    PlainOrder order = buy_limit();
    order.action = "SELL";
    order.order_type = "MKT";
    order.lmt_price = std::nullopt;
    order.tif = "GTC";
    const tws_test::SplitPayload split(encode_place_order(193, 1002, stock_contract("AAPL"), order));
    const auto& fields = split.fields;
    ASSERT_EQ(fields.size(), 118u);
    EXPECT_EQ(fields[16], "SELL");
    EXPECT_EQ(fields[18], "MKT");
    EXPECT_EQ(fields[19], "");
    EXPECT_EQ(fields[21], "GTC");
}

// The tail of placeOrder after manualOrderTime, and the field after
// faPercentage, at each version where the layout changes.
TEST(PlaceOrder, VersionGates) {
    // field_count is the split field count at that version. tail lists the fields after
    // manualOrderTime, each ended by "|". fa_profile marks versions before 177, where an extra
    // field moves manualOrderTime one place later.
    struct Case {
        int version;
        std::size_t field_count;
        const char* tail;  // after manualOrderTime
        bool fa_profile;
    };
    for (const Case& c : {Case{176, 115, "", true}, Case{177, 114, "", false}, Case{183, 115, "|", false},
                          Case{184, 116, "|0|", false}, Case{187, 118, "|0||2147483647|", false},
                          Case{189, 119, "|0||2147483647|0|", false}, Case{190, 117, "|0|0|", false},
                          Case{192, 118, "|0|0|2147483647|", false}, Case{193, 118, "|0|0|2147483647|", false}}) {
        const tws_test::SplitPayload split(encode_place_order(c.version, 1003, stock_contract("AAPL"), buy_limit()));
        const auto& fields = split.fields;
        EXPECT_EQ(fields.size(), c.field_count) << c.version;
        // manualOrderTime is the 114th field (#113) without faProfile.
        const std::size_t manual_order_time = c.fa_profile ? 114 : 113;
        std::string tail;
        for (std::size_t i = manual_order_time + 1; i < fields.size(); ++i) tail += std::string(fields[i]) + "|";
        EXPECT_EQ("|" + tail, std::string("|") + c.tail) << c.version;
        // modelCode follows faPercentage (#41), or faProfile before 177.
        EXPECT_EQ(fields[43], c.fa_profile ? "" : "0") << c.version;  // shortSaleSlot moves by one
    }
}

// At 176 the order id is followed by one empty field. 187 and 189 add two more empty fields and
// the unset 2147483647, and 190 and 191 drop them again. From 192 the version field is gone, so
// the order id is the second field.
TEST(CancelOrder, VersionGates) {
    struct Case {
        int version;
        const char* expected;
    };
    for (const Case& c : {Case{176, "4|1|1001||"}, Case{187, "4|1|1001||||2147483647|"},
                          Case{189, "4|1|1001||||2147483647|"}, Case{190, "4|1|1001||"},
                          Case{191, "4|1|1001||"}, Case{192, "4|1001|||2147483647|"},
                          Case{193, "4|1001|||2147483647|"}}) {
        EXPECT_EQ(bar_fields(encode_cancel_order(c.version, 1001)), c.expected) << c.version;
    }
}

// Even at the oldest version, with the extra flag set, conId, primary exchange and issuer id are
// all written, and the issuer id comes last.
TEST(ReqContractDetails, IssuerIdIsTheLastFieldAtEveryVersionWeSpeak) {
    RequestContract contract = stock_contract("AAPL");
    contract.con_id = 265598;
    contract.primary_exchange = "NASDAQ";
    contract.issuer_id = "e1234";
    EXPECT_EQ(bar_fields(encode_req_contract_details(176, 13, contract, true)),
              "9|8|13|265598|AAPL|STK|||||SMART|NASDAQ|USD|||1|||e1234|");
}

}  // namespace
}  // namespace kelvaro::tws
