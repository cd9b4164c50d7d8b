// Records built from TWS reports: accounts, positions, summary metrics,
// orders with their statuses, search hits and instrument descriptions.

#include <gtest/gtest.h>

#include "ibkr/account_conversion.hpp"
#include "ibkr/contract_conversion.hpp"
#include "ibkr/order_conversion.hpp"
#include "model/text.hpp"

namespace kelvaro::ibkr {
namespace {

// An account is paper only for a case-sensitive "DU" prefix: "du123", "DFU1" and "D1" are all
// live. id and accountCode both take the code, currency is fixed to USD, and cashType and
// tradeAssetTypes stay empty.
TEST(AccountFromIbkr, PaperExactlyWhenTheCodeBeginsWithDU) {
    const model::Account paper = account_from_ibkr("DU1234567");
    EXPECT_EQ(paper, (model::Account{.id = "DU1234567",
                                     .accountCode = "DU1234567",
                                     .paper_money = true,
                                     .cashType = std::nullopt,
                                     .tradeAssetTypes = std::nullopt,
                                     .currency = "USD"}));
    for (const char* live : {"U7654321", "DFU1", "du123", "D1"}) {
        EXPECT_EQ(account_from_ibkr(live).paper_money, false) << live;
    }
}

// Builds an MSFT position report (conId 272093, account DU1234567) with the given size and average
// cost.
tws::PositionData report(double size, std::optional<double> avg_cost) {
    tws::PositionData data;
    data.account = "DU1234567";
    data.con_id = 272093;
    data.symbol = "MSFT";
    data.position = size;
    data.avg_cost = avg_cost;
    return data;
}

// cost is |position| × avg_cost, so −100 × 12.5 gives 1250 while the quantity keeps its sign. uid
// is "<account>-<conId>", and the position key holds the conId as text plus the symbol.
TEST(PositionFromIbkr, ShortPositionCarriesAbsoluteCostAndItsKeys) {
    const auto position = position_from_ibkr(report(-100, 12.5));
    ASSERT_TRUE(position);
    EXPECT_EQ(position->quantity, -100);
    EXPECT_EQ(position->cost, 1250);
    EXPECT_EQ(position->costBasis, 12.5);
    EXPECT_EQ(position->uid, "DU1234567-272093");
    EXPECT_EQ(position->accountId, "DU1234567");
    EXPECT_EQ(position->symbol, "MSFT");
    EXPECT_EQ(position->positionKey, (model::PositionKey{.instrumentId = "272093", .positionCode = "MSFT"}));
    // Fields that a TWS position report does not carry stay empty.
    EXPECT_FALSE(position->openCost || position->marginRate || position->time || position->userLogin);
}

// A size of 0 or −0.0 yields no position at all, rather than a zero-quantity one.
TEST(PositionFromIbkr, FlatReportsAreNotListed) {
    EXPECT_FALSE(position_from_ibkr(report(0, 12.5)));
    EXPECT_FALSE(position_from_ibkr(report(-0.0, 12.5)));
    // A fractional remainder is still a position.
    EXPECT_TRUE(position_from_ibkr(report(0.5, 12.5)));
}

// The whole text must be one finite number. Exponent form passes ("1e3" gives 1000), but leading
// spaces, trailing units, empty text, inf and nan all give nullopt.
TEST(ParseDecimal, OnlyWholeFiniteNumbers) {
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"100000.25", 100000.25}, {"-3", -3.0}, {"0", 0.0},           {"1e3", 1000.0},
        {"", std::nullopt},       {"INDIVIDUAL", std::nullopt},       {"12.5 USD", std::nullopt},
        {"inf", std::nullopt},    {"nan", std::nullopt},              {" 1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(model::parse_decimal(text), expected) << '"' << text << '"';
}

// Tags map to fields by meaning rather than by name, for example UnrealizedPnL to openPl and
// RealizedPnL to dayClosedPl. SettledCash and Leverage fill nothing, so settledFunds, dayNetPl and
// dayOpenPl stay absent.
TEST(MetricsFromSummary, EachFieldFromItsTagAndTheRestAbsent) {
    const std::map<std::string, double> values = {
        {"AvailableFunds", 1},   {"UnrealizedPnL", 2}, {"EquityWithLoanValue", 3}, {"InitMarginReq", 4},
        {"MaintMarginReq", 5},   {"NetLiquidation", 6}, {"TotalCashValue", 7},     {"BuyingPower", 8},
        {"RealizedPnL", 9},      {"SettledCash", 10},  {"Leverage", 11},
    };
    const model::AccountMetrics expected{.availableFunds = 1,
                                         .openPl = 2,
                                         .equity = 3,
                                         .initialMargin = 4,
                                         .maintenanceMargin = 5,
                                         .netLiquidation = 6,
                                         .cashWithoutLoan = 7,
                                         .stockBuyingPower = 8,
                                         .settledFunds = std::nullopt,
                                         .dayClosedPl = 9,
                                         .dayNetPl = std::nullopt,
                                         .dayOpenPl = std::nullopt};
    EXPECT_EQ(metrics_from_summary(values), expected);
    // A summary with only one tag sets only that field.
    EXPECT_EQ(metrics_from_summary({{"NetLiquidation", 6}}), model::AccountMetrics{.netLiquidation = 6});
}

// Known TWS statuses collapse to the program's words, e.g. all three pending states become PENDING
// and Inactive becomes REJECTED. An unknown status is upper-cased, so "submitted" becomes
// SUBMITTED rather than WORKING, and an empty status stays empty.
TEST(NormalizeOrderStatus, TwsStatusesInTheProgramsWords) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ApiPending", "PENDING"},     {"PendingSubmit", "PENDING"}, {"PreSubmitted", "PENDING"},
        {"Submitted", "WORKING"},      {"Filled", "FILLED"},         {"Cancelled", "CANCELLED"},
        {"ApiCancelled", "CANCELLED"}, {"Inactive", "REJECTED"},     {"PendingCancel", "PENDINGCANCEL"},
        {"submitted", "SUBMITTED"},    {"", ""},
    };
    for (const auto& [tws_status, expected] : cases) EXPECT_EQ(normalize_order_status(tws_status), expected);
}

// A working-looking limit buy: LMT at 150.5, GTC, status PreSubmitted.
tws::OpenOrder open_order() {
    tws::OpenOrder report;
    report.order_id = 1005;
    report.symbol = "AAPL";
    report.account = "DU1234567";
    report.action = "BUY";
    report.total_quantity = 100;
    report.order_type = "LMT";
    report.lmt_price = 150.5;
    report.tif = "GTC";
    report.status = "PreSubmitted";
    return report;
}

// With no status report, the order takes its status from the open-order report (PreSubmitted gives
// PENDING). orderId and orderChainId are both the numeric id as text, the TIF fills both tif and
// timeInForce, and the fill fields stay empty.
TEST(OrderFromIbkr, OpenOrderAloneTakesTheStatusOfItsOrderState) {
    const model::Order order = order_from_ibkr(open_order());
    model::Order expected;
    expected.account = "DU1234567";
    expected.orderId = "1005";
    expected.orderChainId = "1005";
    expected.type = "LIMIT";
    expected.instrument = "AAPL";
    expected.status = "PENDING";
    expected.side = "BUY";
    expected.tif = "GTC";
    expected.timeInForce = "GTC";
    expected.quantity = 100;
    expected.limitPrice = 150.5;
    EXPECT_EQ(order, expected);
}

// When a status report is passed, its status replaces the open order's, and it supplies filled,
// remaining and average price.
TEST(OrderFromIbkr, AStatusReportWinsAndSuppliesTheFills) {
    tws::OrderStatus status;
    status.order_id = 1005;
    status.status = "Filled";
    status.filled = 100;
    status.remaining = 0;
    status.avg_fill_price = 150.25;
    const model::Order filled = order_from_ibkr(open_order(), &status);
    EXPECT_EQ(filled.status, "FILLED");
    EXPECT_EQ(filled.filledQuantity, 100);
    EXPECT_EQ(filled.remainingQuantity, 0);
    EXPECT_EQ(filled.averagePrice, 150.25);

    // No fill yet: the quantities are known, an average price of 0 is not one.
    status.status = "Submitted";
    status.filled = 0;
    status.remaining = 100;
    // An average fill price of 0 means no fill yet, so averagePrice stays absent while both
    // quantities are kept.
    status.avg_fill_price = 0;
    const model::Order working = order_from_ibkr(open_order(), &status);
    EXPECT_EQ(working.status, "WORKING");
    EXPECT_EQ(working.filledQuantity, 0);
    EXPECT_EQ(working.remainingQuantity, 100);
    EXPECT_FALSE(working.averagePrice);
}

// MKT, LMT, STP and "STP LMT" are mapped, while TRAIL and "TRAIL LIMIT" pass through unchanged.
// SSHORT and SLONG both become SELL. DAY, IOC and GTD are kept, while FOK, OPG and an empty TIF
// become DAY.
TEST(OrderFromIbkr, TypesSidesAndTimesInForce) {
    struct Case {
        std::string type, action, tif;
        std::string expected_type, expected_side, expected_tif;
    };
    const std::vector<Case> cases = {
        {"MKT", "BUY", "DAY", "MARKET", "BUY", "DAY"},
        {"LMT", "SELL", "IOC", "LIMIT", "SELL", "IOC"},
        {"STP", "SSHORT", "GTD", "STOP", "SELL", "GTD"},
        {"STP LMT", "SLONG", "FOK", "STOP_LIMIT", "SELL", "DAY"},
        {"TRAIL", "BUY", "OPG", "TRAIL", "BUY", "DAY"},
        {"TRAIL LIMIT", "BUY", "", "TRAIL LIMIT", "BUY", "DAY"},
    };
    for (const Case& c : cases) {
        tws::OpenOrder report = open_order();
        report.order_type = c.type;
        report.action = c.action;
        report.tif = c.tif;
        const model::Order order = order_from_ibkr(report);
        EXPECT_EQ(order.type, c.expected_type) << c.type;
        EXPECT_EQ(order.side, c.expected_side) << c.action;
        EXPECT_EQ(order.tif, c.expected_tif) << c.tif;
        EXPECT_EQ(order.timeInForce, c.expected_tif) << c.tif;
    }
}

TEST(OrderFromIbkr, MarketOrderHasNoLimitPrice) {
    tws::OpenOrder report = open_order();
    report.order_type = "MKT";
    report.lmt_price.reset();
    EXPECT_FALSE(order_from_ibkr(report).limitPrice);
}

// The conId becomes the id as text, STK becomes "Stock", and the primary exchange fills exchange;
// tick size stays absent.
TEST(SuggestFromIbkr, HitFieldsAndAnEmptyDescriptionLeftOut) {
    tws::ContractDescription description;
    description.con_id = 265598;
    description.symbol = "AAPL";
    description.sec_type = "STK";
    description.primary_exchange = "NASDAQ";
    description.description = "APPLE INC";
    const model::SymbolSuggest hit = suggest_from_ibkr(description);
    EXPECT_EQ(hit, (model::SymbolSuggest{.tick_size = std::nullopt,
                                         .id = "265598",
                                         .name = "AAPL",
                                         .description = "APPLE INC",
                                         .type = "Stock",
                                         .exchange = "NASDAQ"}));
    // With an empty description, description is absent. An unknown security type is passed through
    // as is. Even with an empty primary exchange, exchange is still set and non-empty.
    description.description.clear();
    description.primary_exchange.clear();
    description.sec_type = "XYZ";
    const model::SymbolSuggest bare = suggest_from_ibkr(description);
    EXPECT_FALSE(bare.description);
    EXPECT_EQ(bare.type, "XYZ");
    EXPECT_FALSE(bare.exchange->empty());
}

tws::ContractData contract_data() {
    tws::ContractData details;
    details.con_id = 265598;
    details.symbol = "AAPL";
    details.sec_type = "STK";
    details.currency = "USD";
    details.min_tick = 0.01;
    details.long_name = "APPLE INC";
    details.market_name = "NMS";
    // TWS trading hours arrive as entries separated by bare semicolons, with one CLOSED day.
    details.trading_hours = "20250115:0400-20250115:2000;20250116:0400-20250116:2000;20250118:CLOSED";
    return details;
}

// description comes from long_name and priceIncrement from min_tick. The trading hours are
// rejoined with "; " between entries.
TEST(InstrumentFromIbkr, FieldsOfTheContractDetails) {
    model::Instrument expected;
    expected.id = "265598";
    expected.symbol = "AAPL";
    expected.description = "APPLE INC";
    expected.type = "Stock";
    expected.currency = "USD";
    expected.priceIncrement = 0.01;
    expected.tradingHours = "20250115:0400-20250115:2000; 20250116:0400-20250116:2000; 20250118:CLOSED";
    EXPECT_EQ(instrument_from_ibkr(contract_data()), expected);
}

// An empty long_name falls back to market_name, a min_tick of 0 counts as absent, and the text
// "100" parses as the multiplier 100.
TEST(InstrumentFromIbkr, FallbacksAndAbsentValues) {
    tws::ContractData details = contract_data();
    details.long_name.clear();
    details.min_tick = 0;
    details.multiplier = "100";
    details.trading_hours.clear();
    const model::Instrument fallback = instrument_from_ibkr(details);
    EXPECT_EQ(fallback.description, "NMS");
    EXPECT_FALSE(fallback.priceIncrement);
    EXPECT_EQ(fallback.multiplier, 100);
    EXPECT_FALSE(fallback.tradingHours);

    // A non-numeric multiplier, an unset tick size, and hours made only of an empty entry all
    // leave their fields absent.
    details.multiplier = "n/a";
    details.min_tick.reset();
    details.trading_hours = ";";
    const model::Instrument odd = instrument_from_ibkr(details);
    EXPECT_FALSE(odd.multiplier);
    EXPECT_FALSE(odd.priceIncrement);
    EXPECT_FALSE(odd.tradingHours);
}

}  // namespace
}  // namespace kelvaro::ibkr
