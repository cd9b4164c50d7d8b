// Reading the answers of the snapshot requests: which reports are kept,
// how statuses join their orders, and answers that end early or in an
// error reply.

#include "ibkr/loaders.hpp"

#include <gtest/gtest.h>

namespace kelvaro::ibkr {
namespace {

// An answer as the client's reader thread would hand it over.
std::unique_ptr<tws::Subscription> answer_of(std::vector<tws::IncomingMessage> messages, bool lost = false) {
    // The messages are all queued before any read, so each read_* call finds the whole answer
    // waiting. Closing afterwards puts the error after the last message, the way a connection lost
    // mid-answer would.
    auto answer = std::make_unique<tws::Subscription>();
    for (auto& message : messages) answer->push(std::move(message));
    // The trailing space is part of the text. The expectations below compare rendered errors
    // character for character, so they must carry it too.
    if (lost) answer->close(model::Error::io("connection reset: TWS/Gateway closed the connection "));
    return answer;
}

// con_id and avg_cost are fixed. Only account, symbol and size vary, and those are the fields the
// position tests play with.
tws::PositionData position(std::string account, std::string symbol, double size) {
    tws::PositionData data;
    data.account = std::move(account);
    data.symbol = std::move(symbol);
    data.con_id = 1;
    data.position = size;
    data.avg_cost = 10;
    return data;
}

// An empty account list is an error of its own. A closed answer puts the closing error's text
// after the managed-accounts prefix, both under a config error.
TEST(ReadManagedAccounts, CodesInOrderOrAnError) {
    auto two = answer_of({tws::ManagedAccounts{{"DU1", "U2"}}});
    EXPECT_EQ(read_managed_accounts(*two), (std::vector<std::string>{"DU1", "U2"}));

    auto none = answer_of({tws::ManagedAccounts{}});
    EXPECT_EQ(read_managed_accounts(*none).error().render(), "config error: No managed accounts returned by TWS");

    auto lost = answer_of({}, true);
    EXPECT_EQ(read_managed_accounts(*lost).error().render(),
              "config error: Failed to get managed accounts: connection reset: TWS/Gateway closed the connection ");
}

// Only two of the seven messages survive. U2's row belongs to another account, FLAT has size 0,
// and the ErrorNotice is passed over without failing the read. LATE comes after PositionEnd, so it
// is never read.
TEST(ReadPositions, KeepsTheAccountsOpenPositionsInArrivalOrder) {
    auto answer = answer_of({position("DU1", "AAPL", 100), position("U2", "SPY", 10), position("DU1", "FLAT", 0),
                             tws::ErrorNotice{}, position("DU1", "MSFT", -20), tws::PositionEnd{},
                             position("DU1", "LATE", 5)});
    const auto positions = read_positions(*answer, "DU1");
    ASSERT_TRUE(positions);
    ASSERT_EQ(positions->size(), 2U);
    EXPECT_EQ((*positions)[0].symbol, "AAPL");
    EXPECT_EQ((*positions)[1].symbol, "MSFT");
}

// Rows already read do not rescue an answer closed before PositionEnd. The result is the closing
// error itself, and its text is not wrapped.
TEST(ReadPositions, AnAnswerCutShortFails) {
    auto answer = answer_of({position("DU1", "AAPL", 100)}, true);
    const auto positions = read_positions(*answer, "DU1");
    ASSERT_FALSE(positions);
    EXPECT_EQ(positions.error().text(), "connection reset: TWS/Gateway closed the connection ");
}

// Every report is a BUY LMT of AAPL; only the id and the raw TWS status vary.
tws::OpenOrder open_order(int id, std::string status) {
    tws::OpenOrder report;
    report.order_id = id;
    report.symbol = "AAPL";
    report.action = "BUY";
    report.order_type = "LMT";
    report.status = std::move(status);
    return report;
}

// remaining = 10 is what shows up as remainingQuantity once a status is joined to its order.
tws::OrderStatus order_status(int id, std::string status) {
    tws::OrderStatus report;
    report.order_id = id;
    report.status = std::move(status);
    report.filled = 0;
    report.remaining = 10;
    return report;
}

// Order 11's status arrives before its open order and is stored. So 11 takes Submitted over its
// own PreSubmitted, which comes out as WORKING with remaining 10. Order 12 keeps its reported
// Inactive, which comes out as REJECTED.
TEST(ReadOpenOrders, EachOpenOrderJoinsTheStatusStoredForItsId) {
    auto answer = answer_of({order_status(11, "Submitted"), open_order(11, "PreSubmitted"), open_order(12, "Inactive"),
                             order_status(12, "Filled"), tws::OpenOrderEnd{}});
    const auto orders = read_open_orders(*answer);
    ASSERT_TRUE(orders);
    ASSERT_EQ(orders->size(), 2U);
    EXPECT_EQ((*orders)[0].orderId, "11");
    EXPECT_EQ((*orders)[0].status, "WORKING");
    EXPECT_EQ((*orders)[0].remainingQuantity, 10);
    // The status of 12 came after its open order: the order stays as reported.
    EXPECT_EQ((*orders)[1].orderId, "12");
    EXPECT_EQ((*orders)[1].status, "REJECTED");
    EXPECT_FALSE((*orders)[1].remainingQuantity);
}

// Every row built here has req_id 7 and USD, matching the AccountSummaryEnd{7} that closes each
// answer.
tws::AccountSummaryRow row(std::string account, std::string tag, std::string value) {
    return tws::AccountSummaryRow{.req_id = 7, .account = std::move(account), .tag = std::move(tag),
                                  .value = std::move(value), .currency = "USD"};
}

// Only DU1's numeric rows are kept. U2's BuyingPower belongs to another account, and AccountType's
// INDIVIDUAL is no number, so it is left out. UnrealizedPnL comes twice, and the later 2 replaces
// the earlier 1.
TEST(ReadAccountSummary, NumbersOfTheAccountWithTheLaterRowWinning) {
    auto answer = answer_of({row("DU1", "NetLiquidation", "1000.5"), row("U2", "BuyingPower", "99"),
                             row("DU1", "AccountType", "INDIVIDUAL"), row("DU1", "UnrealizedPnL", "1"),
                             row("DU1", "UnrealizedPnL", "2"), tws::AccountSummaryEnd{7}});
    const auto values = read_account_summary(*answer, "DU1");
    ASSERT_TRUE(values);
    EXPECT_EQ(*values, (std::map<std::string, double>{{"NetLiquidation", 1000.5}, {"UnrealizedPnL", 2}}));
}

// For the two PnL tags the BASE row wins wherever it stands. 120 is kept even though USD 110 comes
// after it, and -30 even though CHF -4 follows. NetLiquidation has only a USD row, so it keeps
// 1000.
TEST(ReadAccountSummary, LedgerTagsTakeTheBaseCurrencyRow) {
    auto in = [](std::string tag, std::string value, std::string currency) {
        return tws::AccountSummaryRow{.req_id = 7, .account = "DU1", .tag = std::move(tag),
                                      .value = std::move(value), .currency = std::move(currency)};
    };
    // Ledger rows as "$LEDGER:ALL" brings them: one per currency and the
    // account's total in BASE, in either order.
    auto answer = answer_of({in("UnrealizedPnL", "5", "EUR"), in("UnrealizedPnL", "120", "BASE"),
                             in("UnrealizedPnL", "110", "USD"), in("RealizedPnL", "-30", "BASE"),
                             in("RealizedPnL", "-4", "CHF"), in("NetLiquidation", "1000", "USD"),
                             tws::AccountSummaryEnd{7}});
    const auto values = read_account_summary(*answer, "DU1");
    ASSERT_TRUE(values);
    EXPECT_EQ(*values,
              (std::map<std::string, double>{{"NetLiquidation", 1000}, {"RealizedPnL", -30}, {"UnrealizedPnL", 120}}));
}

// An ErrorNotice carrying the request's id 7 fails the read even after a good row. The text gives
// the code, then the message.
TEST(ReadAccountSummary, AnErrorReplyFails) {
    const tws::ErrorNotice refusal{.id = 7, .code = 322, .message = "Too many", .advanced_order_reject_json = ""};
    auto answer = answer_of({row("DU1", "NetLiquidation", "1"), refusal});
    const auto values = read_account_summary(*answer, "DU1");
    ASSERT_FALSE(values);
    EXPECT_EQ(values.error().text(), "TWS error 322: Too many");
}

}  // namespace
}  // namespace kelvaro::ibkr
