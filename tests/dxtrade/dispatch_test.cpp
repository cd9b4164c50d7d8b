// The dispatch on the envelope type: which kind each type decodes to, and
// which bodies turn a message into Unknown.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "push_test_support.hpp"

namespace kelvaro::dxtrade {
namespace {

using test::decode_one;
using test::envelope;

// kind is compared with the variant's index(), so each number must follow the order of the
// alternatives in DxTradeMessage.
struct KindCase {
    const char* type;
    const char* body;
    std::size_t kind;  // index in DxTradeMessage
};

TEST(IntoMessage, DispatchesEveryTypeToItsKind) {
    // The four short-locate types UPDATE, QUOTE, STATUS and REQUEST all decode to index 10 and
    // need only an id or requestId. An empty object is enough for ACCOUNTS and
    // SHORT_LOCATE_DESTINATIONS, and an empty array is enough for the list types.
    const KindCase cases[] = {
        {"ACCOUNTS", R"({"availableAccounts":[{"id":1}],"currentAccount":{"id":1}})", 0},
        {"ACCOUNTS", "{}", 0},
        {"ACCOUNT_SWITCHED", R"({"accountId":"A"})", 1},
        {"ACCOUNT_METRICS", R"({"allMetrics":{"equity":1}})", 2},
        {"ORDERS", "[]", 3},
        {"POSITIONS", "[]", 4},
        {"INSTRUMENTS", "[]", 5},
        {"QUOTE", "[]", 6},
        {"TRADE", "[]", 7},
        {"SUMMARY", "[]", 8},
        {"SHORT_LOCATE_DESTINATIONS", "{}", 9},
        {"SHORT_LOCATE_UPDATE", R"({"id":"1"})", 10},
        {"SHORT_LOCATE_QUOTE", R"({"id":"1"})", 10},
        {"SHORT_LOCATE_STATUS", R"({"id":"1"})", 10},
        {"SHORT_LOCATE_REQUEST", R"({"requestId":"1"})", 10},
        {"SHORT_LOCATE_ORDER", "[]", 11},
        {"CMEG_DEFAULT_BROKERAGE_ROUTING", R"({"defaultRoutes":{}})", 12},
        {"USER_SETTINGS", R"({"settings":{}})", 13},
        {"LADDER", "[]", 14},
        {"TIME_AND_SALE", "[]", 15},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.body);
        EXPECT_EQ(decode_one(envelope(c.type, c.body)).index(), c.kind);
    }
}

struct UnknownCase {
    const char* type;
    const char* body;
};

// Bodies of the wrong shape, with a key of the wrong JSON type, a 64-bit
// integer that is not a JSON integer, or a missing required key.
TEST(IntoMessage, UndecodableBodiesBecomeUnknownWithTypeAndBody) {
    // Each row breaks one rule. Examples are a string where a number belongs ("bid":"1.5"), a
    // float where an integer belongs (version 1.5, and date 1e3, which JSON reads as a float), and
    // 9223372036854775808, one past the largest signed 64-bit value. Others leave out or null a
    // key the kind needs, such as orderId, modelFilter, or a list entry's time. Types outside the
    // table above, including case variants of known ones and an empty type, become Unknown
    // whatever the body.
    const UnknownCase cases[] = {
        {"ACCOUNTS", "[]"},
        {"ACCOUNTS", R"({"availableAccounts":{"id":1}})"},
        {"ACCOUNTS", R"({"availableAccounts":null})"},
        {"ACCOUNTS", R"({"availableAccounts":[{"accountCode":"no id"}]})"},
        {"ACCOUNTS", R"({"currentAccount":{"id":1,"paperMoney":"yes"}})"},
        {"ACCOUNTS", R"({"currentAccount":{"id":1,"tradeAssetTypes":[1]}})"},
        {"ACCOUNT_METRICS", "{}"},
        {"ACCOUNT_METRICS", R"({"allMetrics":null})"},
        {"ACCOUNT_METRICS", R"({"allMetrics":{"equity":"1"}})"},
        {"ACCOUNT_METRICS", "[]"},
        {"ORDERS", "{}"},
        {"ORDERS", "[5]"},
        {"ORDERS", R"([{"version":1.5}])"},
        {"ORDERS", R"([{"createdTime":"1709303400000"}])"},
        {"POSITIONS", R"([{"quantity":"1"}])"},
        {"INSTRUMENTS", R"([{"open":"yes"}])"},
        {"QUOTE", "null"},
        {"QUOTE", R"({"symbol":"AAPL"})"},
        {"QUOTE", R"([{"symbol":5}])"},
        {"QUOTE", R"([{"symbol":"AAPL","bid":"1.5"}])"},
        {"QUOTE", R"([{"symbol":"AAPL","date":1.5}])"},
        {"QUOTE", R"([{"symbol":"AAPL","date":1e3}])"},
        {"TRADE", R"([{"symbol":"AAPL","volume":9223372036854775808}])"},
        {"TRADE", R"([{"symbol":"AAPL","last":true}])"},
        {"SUMMARY", R"([{"symbol":"AAPL","dayHigh":"abc"}])"},
        {"SUMMARY", R"([{"symbol":"AAPL","dayHigh":true}])"},
        {"SUMMARY", R"([{"symbol":"AAPL","openInterest":1.5}])"},
        {"SHORT_LOCATE_DESTINATIONS", R"({"destinationCodes":[1]})"},
        {"SHORT_LOCATE_DESTINATIONS", R"({"destinationCodes":"LOCATE1"})"},
        {"SHORT_LOCATE_DESTINATIONS", R"({"destinationCodes":null})"},
        {"SHORT_LOCATE_ORDER", R"([{"symbol":"AAPL"}])"},
        {"SHORT_LOCATE_ORDER", R"([{"orderId":"1"}])"},
        {"SHORT_LOCATE_ORDER", R"([{"orderId":null}])"},
        {"SHORT_LOCATE_ORDER", R"([{"orderId":1,"state":null}])"},
        {"SHORT_LOCATE_ORDER", R"([{"orderId":1,"offerPrice":"0.02"}])"},
        {"SHORT_LOCATE_UPDATE", "{}"},
        {"SHORT_LOCATE_UPDATE", R"({"symbol":"AAPL","status":"QUOTED"})"},
        {"SHORT_LOCATE_UPDATE", R"({"id":1})"},
        {"SHORT_LOCATE_QUOTE", R"({"id":"1","quantity":1.5})"},
        {"SHORT_LOCATE_STATUS", "[]"},
        {"CMEG_DEFAULT_BROKERAGE_ROUTING", "{}"},
        {"CMEG_DEFAULT_BROKERAGE_ROUTING", R"({"defaultRoutes":{"A":"ROUTE"}})"},
        {"CMEG_DEFAULT_BROKERAGE_ROUTING", R"({"defaultRoutes":{"A":{"STOCK":1}}})"},
        {"USER_SETTINGS", "{}"},
        {"USER_SETTINGS", R"({"settings":null})"},
        {"USER_SETTINGS", R"({"settings":{"k":1}})"},
        {"LADDER", R"([{"bids":[]}])"},
        {"LADDER", R"([{"orderBookSymbol":{"symbol":"AAPL"}}])"},
        {"LADDER", R"([{"orderBookSymbol":{"symbol":"AAPL","modelFilter":"ORDER"},"bids":null}])"},
        {"LADDER", R"([{"orderBookSymbol":{"symbol":"AAPL","modelFilter":"ORDER"},"bids":[{"price":1}]}])"},
        {"LADDER", R"([{"orderBookSymbol":{"symbol":"AAPL","modelFilter":"ORDER"},"asks":[{"price":1,"size":1.5}]}])"},
        {"LADDER",
         R"([{"orderBookSymbol":{"symbol":"AAPL","modelFilter":"ORDER"},"bids":[{"price":1,"size":1,"marketMakerTOs":[{"size":1}]}]}])"},
        {"TIME_AND_SALE", R"([{"list":[]}])"},
        {"TIME_AND_SALE", R"([{"symbol":"AAPL","list":[{"price":1,"size":1}]}])"},
        {"TIME_AND_SALE", R"([{"symbol":"AAPL","list":[{"time":1,"price":"1","size":1}]}])"},
        {"MESSAGE", "{}"},
        {"MESSAGE", "[]"},
        {"quote", R"([{"symbol":"AAPL","bid":1}])"},
        {"Orders", "[]"},
        {"HEARTBEAT", "{}"},
        {"", "[]"},
    };
    for (const UnknownCase& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.body);
        // The expected body is the row's text parsed and dumped again. The comparison is therefore
        // on JSON content in compact form, not on the row's spacing.
        EXPECT_EQ(test::unknown_body(decode_one(envelope(c.type, c.body)), c.type),
                  nlohmann::json::parse(c.body).dump());
    }
}

TEST(IntoMessage, UnknownWithoutBodyKeepsNull) {
    // A frame without a body key gives an Unknown whose body dumps as JSON null.
    EXPECT_EQ(test::unknown_body(decode_one(R"({"type":"PING"})"), "PING"), "null");
}

TEST(IntoMessage, AccountSwitchedTakesOnlyAStringAccountId) {
    struct Case {
        const char* body;
        const char* account_id;
    };
    // Unlike the strict kinds, a non-string, null or absent accountId, or even a body that is not
    // an object, still decodes to AccountSwitched with an empty id. Extra keys are ignored.
    const Case cases[] = {
        {R"({"accountId":"default:ACC-7","other":1})", "default:ACC-7"},
        {R"({"accountId":7})", ""},
        {R"({"accountId":null})", ""},
        {"{}", ""},
        {"null", ""},
        {R"(["accountId"])", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto message = test::expect_kind<msg::AccountSwitched>(decode_one(envelope("ACCOUNT_SWITCHED", c.body)));
        EXPECT_EQ(message.account_id, c.account_id);
    }
}

TEST(IntoMessage, AccountMetricsCarriesTheAccountText) {
    // The envelope's numeric accountId 1001 becomes the text "1001", and the integer 100000
    // compares equal to 100000.0. The expected value sets only two fields, so every metric absent
    // from the body must keep its default.
    const auto message = test::expect_kind<msg::AccountMetrics>(decode_one(
        R"({"type":"ACCOUNT_METRICS","accountId":1001,"body":{"allMetrics":{"equity":25000.5,"stockBuyingPower":100000}}})"));
    model::AccountMetrics expected;
    expected.equity = 25000.5;
    expected.stockBuyingPower = 100000.0;
    EXPECT_EQ(message.metrics, expected);
    EXPECT_EQ(message.account_id, "1001");
}

}  // namespace
}  // namespace kelvaro::dxtrade
