// ORDERS pushes: orders are completed from their own fields and the
// message's account text, only where a field is absent.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "push_test_support.hpp"

namespace kelvaro::dxtrade {
namespace {

using Text = std::optional<std::string>;

// The six order fields the decoder fills in when they are absent. Defaulted equality lets one
// EXPECT_EQ compare the whole set, and std::nullopt in an expectation means the field must still
// be absent after decoding.
struct Completed {
    Text account;
    Text instrument;
    Text side;
    Text tif;
    Text issueTime;
    Text transactionTime;

    bool operator==(const Completed&) const = default;
};

// Googletest finds this through argument-dependent lookup when it prints a failing Completed. An
// absent field prints as none and a present one prints quoted, so an absent value and an empty
// string look different in a failure message.
void PrintTo(const Completed& c, std::ostream* os) {
    const auto show = [](const Text& t) { return t ? "\"" + *t + "\"" : std::string("none"); };
    *os << "{account=" << show(c.account) << " instrument=" << show(c.instrument) << " side=" << show(c.side)
        << " tif=" << show(c.tif) << " issueTime=" << show(c.issueTime)
        << " transactionTime=" << show(c.transactionTime) << "}";
}

// Copies out only the completed fields, so the other fields of model::Order play no part in the
// comparison.
Completed completed_fields(const model::Order& order) {
    return {order.account, order.instrument, order.side, order.tif, order.issueTime, order.transactionTime};
}

struct OrderCase {
    const char* name;
    const char* account_id;  // JSON text of the envelope's "accountId", or nullptr for none
    // JSON text of the single order put into the envelope's body array.
    const char* order;
    Completed expected;
};

TEST(OrdersMessage, CompletesAbsentFields) {
    // Each case checks one completion rule, and every "own ... kept" case shows that a field
    // already present is never replaced. Instrument keys compare in byte order: 'T' < 'Z' < 'm',
    // so {msft, Zm, TSLA} gives TSLA. A zero quantity counts as BUY. lastFillTime wins over
    // modifiedTime even when it is 0. createdTime 1700000000123 gives kNowText with the
    // milliseconds dropped. The largest int64 createdTime cannot be shown as a calendar time, so
    // issueTime becomes present but empty rather than absent.
    const OrderCase cases[] = {
        {"nothing to complete", nullptr, "{}", {}},
        {"account from the account text", R"("default:ACC-1")", "{}", {.account = "default:ACC-1"}},
        {"numeric account id", "42", "{}", {.account = "42"}},
        {"null account id", "null", "{}", {}},
        {"own account kept", R"("ACC-1")", R"({"account":"OWN"})", {.account = "OWN"}},
        {"instrument: first key in byte order",
         nullptr,
         R"({"instruments":{"msft":{},"Zm":{},"TSLA":{}}})",
         {.instrument = "TSLA"}},
        {"own instrument kept", nullptr, R"({"instrument":"AAPL","instruments":{"MSFT":{}}})", {.instrument = "AAPL"}},
        {"instruments not an object", nullptr, R"({"instruments":["MSFT"]})", {}},
        {"instruments empty", nullptr, R"({"instruments":{}})", {}},
        {"negative quantity sells", nullptr, R"({"quantity":-5})", {.side = "SELL"}},
        {"zero quantity buys", nullptr, R"({"quantity":0})", {.side = "BUY"}},
        {"positive quantity buys", nullptr, R"({"quantity":3.5})", {.side = "BUY"}},
        {"NaN quantity leaves side absent", nullptr, R"({"quantity":"NaN"})", {}},
        {"own side kept", nullptr, R"({"side":"SELL","quantity":5})", {.side = "SELL"}},
        {"tif from timeInForce", nullptr, R"({"timeInForce":"GTC"})", {.tif = "GTC"}},
        {"own tif kept", nullptr, R"({"tif":"DAY","timeInForce":"GTC"})", {.tif = "DAY"}},
        {"issue time from createdTime",
         nullptr,
         R"({"createdTime":1700000000123})",
         {.issueTime = "2023-11-14T22:13:20Z"}},
        {"own issue time kept", nullptr, R"({"issueTime":"x","createdTime":1700000000123})", {.issueTime = "x"}},
        {"createdTime outside the calendar", nullptr, R"({"createdTime":9223372036854775807})", {.issueTime = ""}},
        {"transaction time from lastFillTime first",
         nullptr,
         R"({"lastFillTime":0,"modifiedTime":1700000000123})",
         {.transactionTime = "1970-01-01T00:00:00Z"}},
        {"transaction time from modifiedTime",
         nullptr,
         R"({"modifiedTime":1700000000123})",
         {.transactionTime = "2023-11-14T22:13:20Z"}},
        {"own transaction time kept", nullptr, R"({"transactionTime":"t","lastFillTime":0})", {.transactionTime = "t"}},
    };
    for (const OrderCase& c : cases) {
        // All cases run inside one test, so this names the failing case in each message.
        SCOPED_TRACE(c.name);
        std::string text = R"({"type":"ORDERS",)";
        // When account_id is nullptr the key is left out entirely. Otherwise the text goes in as
        // it stands, so 42 and null reach the decoder as a JSON number and a JSON null. For
        // example, "42" with "{}" builds {"type":"ORDERS","accountId":42,"body":[{}]}.
        if (c.account_id != nullptr) text += std::string(R"("accountId":)") + c.account_id + ",";
        text += std::string(R"("body":[)") + c.order + "]}";
        const auto message = test::expect_kind<msg::Orders>(test::decode_one(text));
        // A failing ASSERT returns from the whole test, not just this case, so orders[0] is never
        // read when the list is empty.
        ASSERT_EQ(message.orders.size(), 1u);
        EXPECT_EQ(completed_fields(message.orders[0]), c.expected);
    }
}

// A numeric accountId 1001 is kept as the text "1001" on the message and copied into the first
// order's account. Numeric orderId and orderChainId also become text. Quantity 100 gives BUY and
// -50 gives SELL.
TEST(OrdersMessage, KeepsTheAccountTextAndEveryOrderInOrder) {
    const auto message = test::expect_kind<msg::Orders>(test::decode_one(
        R"({"type":"ORDERS","accountId":1001,"body":[
            {"orderId":1,"orderChainId":10,"instrument":"AAPL","quantity":100,"status":"WORKING"},
            {"orderId":"2","instrument":"MSFT","quantity":-50,"status":"FILLED","limitPrice":"NaN"}]})"));
    EXPECT_EQ(message.account_id, "1001");
    ASSERT_EQ(message.orders.size(), 2u);
    EXPECT_EQ(message.orders[0].orderId, "1");
    EXPECT_EQ(message.orders[0].orderChainId, "10");
    EXPECT_EQ(message.orders[0].side, "BUY");
    EXPECT_EQ(message.orders[0].account, "1001");
    EXPECT_EQ(message.orders[1].orderId, "2");
    EXPECT_EQ(message.orders[1].side, "SELL");
    // A limit price given as the string "NaN" ends up absent, not as a NaN number.
    EXPECT_EQ(message.orders[1].limitPrice, std::nullopt);
}

// Positions are not completed the way orders are. The envelope's ACC-1 is kept on the message but
// never copied into a position.
TEST(PositionsMessage, KeepsPositionsUnchanged) {
    const auto message = test::expect_kind<msg::Positions>(test::decode_one(
        R"({"type":"POSITIONS","accountId":"ACC-1","body":[
            {"uid":"p1","positionKey":{"instrumentId":3001,"positionCode":"pc"},"quantity":-10}]})"));
    EXPECT_EQ(message.account_id, "ACC-1");
    ASSERT_EQ(message.positions.size(), 1u);
    const model::Position& position = message.positions[0];
    EXPECT_EQ(position.uid, "p1");
    // accountId stays absent even though the envelope carries one.
    EXPECT_EQ(position.accountId, std::nullopt);
    EXPECT_EQ(position.symbol, std::nullopt);
    // Asserted first so the dereference of positionKey below only runs when a value is present.
    ASSERT_TRUE(position.positionKey.has_value());
    EXPECT_EQ(position.positionKey->instrumentId, "3001");
    EXPECT_EQ(position.quantity, -10.0);
}

}  // namespace
}  // namespace kelvaro::dxtrade
