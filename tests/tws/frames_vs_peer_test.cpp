// Our request encoders against the frames an independent TWS API client
// sends for the same requests: tests/peers/tws_stoqey_requests.json holds
// what @stoqey/ib 1.6.10 sent to the simulator at server version 193 (the
// peer test keeps that file current). Each request is made here with the same
// arguments, in the same order, and compared field by field.
//
// Deliberate differences, every one checked on both sides (ours must hold the
// value below and the peer's field must be as listed, so a change on either
// side shows up):
//   - placeOrder conId: we send "0" for an unknown contract id, the library
//     sends empty; TWS reads both as unknown.
//   - placeOrder manualOrderIndicator: we send 2147483647, the unset value of
//     IB's own clients, where the library sends empty; the field is new (192)
//     and only IB's form is certain to mean unset.
//   - placeOrder plain-order defaults: origin, parentId, the order flags and
//     counts (0) and exemptCode (-1) are written out as IB's own clients write
//     them, where the library leaves them empty; TWS reads empty as the same
//     default. The fields are listed in kSpelledOutDefaults.
//   - reqIds numIds: we send 1, the library 0; TWS ignores the field.
//   - cancelMktData version: we send 2 as IB's own clients do, the library 1.
// The market-data requests are compared with tws_stoqey_market_requests.json
// the same way.

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tws/field_reader.hpp"
#include "tws/requests.hpp"
#include "support/test_paths.hpp"

namespace kelvaro::tws {
namespace {

constexpr int kServerVersion = 193;

const char* const kTags =
    "AccountType,NetLiquidation,TotalCashValue,SettledCash,AccruedCash,BuyingPower,EquityWithLoanValue,"
    "PreviousEquityWithLoanValue,GrossPositionValue,RegTEquity,RegTMargin,SMA,InitMarginReq,MaintMarginReq,"
    "AvailableFunds,ExcessLiquidity,Cushion,FullInitMarginReq,FullMaintMarginReq,FullAvailableFunds,"
    "FullExcessLiquidity,LookAheadNextChange,LookAheadInitMarginReq,LookAheadMaintMarginReq,"
    "LookAheadAvailableFunds,LookAheadExcessLiquidity,HighestSeverity,DayTradesRemaining,Leverage,$LEDGER:ALL";

struct Difference {
    std::size_t field;
    const char* name;
    const char* ours;
    const char* peer;
};

// placeOrder fields where IB's plain-order default is written out.
const std::vector<Difference> kSpelledOutDefaults = {
    {25, "origin", "0", ""},
    {28, "parentId", "0", ""},
    {29, "blockOrder", "0", ""},
    {30, "sweepToFill", "0", ""},
    {31, "displaySize", "0", ""},
    {32, "triggerMethod", "0", ""},
    {33, "outsideRth", "0", ""},
    {34, "hidden", "0", ""},
    {36, "discretionaryAmt", "0", ""},
    {43, "shortSaleSlot", "0", ""},
    {45, "exemptCode", "-1", ""},
    {46, "ocaType", "0", ""},
    {49, "allOrNone", "0", ""},
    {52, "eTradeOnly", "0", ""},
    {53, "firmQuoteOnly", "0", ""},
    {55, "auctionStrategy", "0", ""},
    {61, "overridePercentageConstraints", "0", ""},
    {66, "continuousUpdate", "0", ""},
    {77, "optOutSmartRouting", "0", ""},
    {80, "notHeld", "0", ""},
    {84, "whatIf", "0", ""},
    {86, "solicited", "0", ""},
    {87, "randomizeSize", "0", ""},
    {88, "randomizePrice", "0", ""},
    {96, "adjustableTrailingUnit", "0", ""},
    {105, "dontUseAutoPriceForHedge", "0", ""},
    {106, "isOmsContainer", "0", ""},
    {107, "discretionaryUpToLimitPrice", "0", ""},
    {111, "autoCancelParent", "0", ""},
    {115, "professionalCustomer", "0", ""},
    {116, "includeOvernight", "0", ""},
};

std::vector<Difference> place_order_differences() {
    std::vector<Difference> out = {{2, "conId", "0", ""}, {117, "manualOrderIndicator", "2147483647", ""}};
    out.insert(out.end(), kSpelledOutDefaults.begin(), kSpelledOutDefaults.end());
    return out;
}

// One request as we make it, with the differences it is allowed.
struct OurRequest {
    std::string name;
    std::string payload;
    std::vector<Difference> differences;
};

RequestContract contract(std::string symbol, std::string sec_type, std::string exchange, std::string currency) {
    RequestContract c;
    c.symbol = std::move(symbol);
    c.sec_type = std::move(sec_type);
    c.exchange = std::move(exchange);
    c.currency = std::move(currency);
    return c;
}

OurRequest place(int order_id, const char* symbol, PlainOrder order) {
    order.account = "DU1234567";
    return {"placeOrder", encode_place_order(kServerVersion, order_id, stock_contract(symbol), order),
            place_order_differences()};
}

// The requests of the peer run, in its order and with its arguments.
std::vector<OurRequest> our_requests() {
    return {
        {"startApi", encode_start_api(2001), {}},
        {"reqManagedAccts", encode_req_managed_accts(), {}},
        {"reqPositions", encode_req_positions(), {}},
        {"cancelPositions", encode_cancel_positions(), {}},
        {"reqAllOpenOrders", encode_req_all_open_orders(), {}},
        {"reqAccountSummary", encode_req_account_summary(11, "All", kTags), {}},
        {"cancelAccountSummary", encode_cancel_account_summary(11), {}},
        {"reqPnL", encode_req_pnl(12, "DU1234567", ""), {}},
        {"cancelPnL", encode_cancel_pnl(12), {}},
        {"reqMatchingSymbols", encode_req_matching_symbols(14, "AAPL"), {}},
        {"reqContractDetails", encode_req_contract_details(kServerVersion, 13, stock_contract("AAPL")), {}},
        {"reqContractDetails",
         encode_req_contract_details(kServerVersion, 15, contract("NESN", "STK", "SMART", "")), {}},
        {"reqContractDetails", encode_req_contract_details(kServerVersion, 16, contract("VFIAX", "FUND", "", "")), {}},
        {"reqContractDetails", encode_req_contract_details(kServerVersion, 17, stock_contract("NOPE")), {}},
        place(1001, "AAPL", {.action = "BUY", .total_quantity = 100, .order_type = "LMT", .lmt_price = 10.5,
                             .aux_price = std::nullopt, .tif = "DAY", .account = ""}),
        place(1002, "AAPL", {.action = "SELL", .total_quantity = 100, .order_type = "MKT", .lmt_price = std::nullopt,
                             .aux_price = std::nullopt, .tif = "GTC", .account = ""}),
        place(1003, "MSFT", {.action = "BUY", .total_quantity = 5, .order_type = "LMT", .lmt_price = 400,
                             .aux_price = std::nullopt, .tif = "IOC", .account = ""}),
        {"cancelOrder", encode_cancel_order(kServerVersion, 1003), {}},
        {"reqIds", encode_req_ids(), {{2, "numIds", "1", "0"}}},
        {"reqCurrentTime", encode_req_current_time(), {}},
    };
}

// The market-data requests of the second peer run, as the adapter sends them.
std::vector<OurRequest> our_market_data_requests() {
    RequestContract known = stock_contract("AAPL");
    known.con_id = 265598;
    known.primary_exchange = "NASDAQ";
    return {
        {"startApi", encode_start_api(2001), {}},
        {"reqMarketDataType", encode_req_market_data_type(3), {}},
        {"reqMktData", encode_req_mkt_data(5002, known, "", false), {}},
        {"cancelMktData", encode_cancel_mkt_data(5002), {{1, "version", "2", "1"}}},
        {"reqMktDepth", encode_req_mkt_depth(6001, stock_contract("AAPL"), 10, true), {}},
        {"cancelMktDepth", encode_cancel_mkt_depth(6001, true), {}},
        {"reqTickByTickData", encode_req_tick_by_tick_data(7002, stock_contract("AAPL"), "AllLast", 0, false), {}},
        {"cancelTickByTickData", encode_cancel_tick_by_tick_data(7002), {}},
    };
}

nlohmann::json read_fixture(const char* name = "tws_stoqey_requests.json") {
    std::ifstream in(test::source_dir() + "/tests/peers/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str());
}

std::vector<std::string> our_fields(const std::string& payload) {
    std::vector<std::string> out;
    for (std::string_view field : split_fields(payload)) out.emplace_back(field);
    return out;
}

// Field by field, with each listed difference checked on both sides.
void expect_same_frame(const OurRequest& ours, const std::vector<std::string>& peer, std::size_t index) {
    const std::vector<std::string> fields = our_fields(ours.payload);
    ASSERT_EQ(fields.size(), peer.size()) << "#" << index << " " << ours.name;
    std::map<std::size_t, const Difference*> allowed;
    for (const Difference& d : ours.differences) allowed[d.field] = &d;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto found = allowed.find(i);
        if (found == allowed.end()) {
            EXPECT_EQ(fields[i], peer[i]) << "#" << index << " " << ours.name << " field " << i;
            continue;
        }
        const Difference& d = *found->second;
        EXPECT_EQ(fields[i], d.ours) << "#" << index << " " << ours.name << " " << d.name << " (ours)";
        EXPECT_EQ(peer[i], d.peer) << "#" << index << " " << ours.name << " " << d.name << " (peer)";
    }
}

void expect_same_requests(const nlohmann::json& fixture, const std::vector<OurRequest>& ours) {
    ASSERT_EQ(fixture.at("serverVersion").get<int>(), kServerVersion);
    const auto& peer_requests = fixture.at("requests");
    ASSERT_EQ(ours.size(), peer_requests.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const auto& entry = peer_requests.at(i);
        EXPECT_EQ(ours[i].name, entry.at("request").get<std::string>()) << "#" << i;
        expect_same_frame(ours[i], entry.at("fields").get<std::vector<std::string>>(), i);
    }
}

TEST(FramesVsPeer, EveryRequestMatchesTheLibraryFrameApartFromTheListedDifferences) {
    expect_same_requests(read_fixture(), our_requests());
}

TEST(FramesVsPeer, MarketDataRequestsMatchTheLibraryFramesApartFromTheListedDifferences) {
    expect_same_requests(read_fixture("tws_stoqey_market_requests.json"), our_market_data_requests());
}

// reqExecutions is not part of the peer run's fixture; these are the fields
// @stoqey/ib 1.6.10 sent at server version 193 for reqExecutions(21, {}) and
// for a request with every filter item set, recorded by the simulator.
TEST(FramesVsPeer, ReqExecutionsMatchesTheLibraryFrames) {
    const ExecutionFilter full{.client_id = 2001, .account = "DU1234567", .time = "20250115-09:30:00",
                               .symbol = "AAPL", .sec_type = "STK", .exchange = "SMART", .side = "BUY"};
    const std::vector<std::pair<OurRequest, std::vector<std::string>>> cases = {
        {{"reqExecutions", encode_req_executions(21), {}}, {"7", "3", "21", "", "", "", "", "", "", ""}},
        {{"reqExecutions", encode_req_executions(22, full), {}},
         {"7", "3", "22", "2001", "DU1234567", "20250115-09:30:00", "AAPL", "STK", "SMART", "BUY"}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) expect_same_frame(cases[i].first, cases[i].second, i);
}

}  // namespace
}  // namespace kelvaro::tws
