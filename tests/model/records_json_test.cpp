/*
 * Tests reading orders, positions, instruments, account metrics and their lists from JSON, and
 * writing orders back. Fields follow several rules. Ids take a string, or turn another JSON value
 * into text. NaN-as-absent numbers accept only numbers and drop anything else. Strict fields fail
 * the whole record with a message that names the field. Some fields keep the JSON as received.
 * order_to_json writes a fixed list of keys in order, with null for missing or non-finite values,
 * and leaves out the kept-JSON and time fields, so a round trip loses those.
 */
#include "model/records_json.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kelvaro::model {
namespace {

using nlohmann::json;

// Sets every order field plus an unknown key, which reading must ignore. The leg's averagePrice is
// the string "NaN", and several top-level fields are null.
constexpr const char* kFullOrder = R"({
    "account": "ACC-1", "orderId": 17001, "orderCode": "gwt-uid-3-7", "version": 2,
    "clientOrderId": "c-1", "actionCode": "NEW", "legCount": 1, "type": "LIMIT",
    "instrument": "AAPL", "status": "WORKING", "finalStatus": false, "side": "BUY", "tif": "DAY",
    "legs": [{"instrument": "AAPL", "positionEffect": "OPENING", "price": 187.5, "legRatio": 1,
              "quantity": 100, "filledQuantity": 0, "remainingQuantity": 100, "averagePrice": "NaN"}],
    "issueTime": "2024-03-01T14:30:00.000Z", "transactionTime": "2024-03-01T14:30:01.250Z",
    "orderChainId": "17000", "quantity": 100, "limitPrice": 187.5, "averagePrice": null,
    "filledQuantity": 0, "remainingQuantity": 100, "rejectReason": null, "timeInForce": "DAY",
    "instruments": {"AAPL": {"symbol": "AAPL", "precision": 2}},
    "createdTime": 1709303400000, "modifiedTime": 1709303401250, "lastFillTime": null,
    "someFutureKey": [1, {"x": true}]
})";

// This is what reading kFullOrder must give. The string "NaN" and the nulls leave their fields
// unset. orderId 17001 becomes the text "17001". The unknown key has no field.
Order expected_full_order() {
    Order order;
    order.account = "ACC-1";
    order.orderId = "17001";
    order.orderCode = "gwt-uid-3-7";
    order.version = 2;
    order.clientOrderId = "c-1";
    order.actionCode = "NEW";
    order.legCount = 1;
    order.type = "LIMIT";
    order.instrument = "AAPL";
    order.status = "WORKING";
    order.finalStatus = false;
    order.side = "BUY";
    order.tif = "DAY";
    OrderLeg leg;
    leg.instrument = "AAPL";
    leg.positionEffect = "OPENING";
    leg.price = 187.5;
    leg.legRatio = 1.0;
    leg.quantity = 100.0;
    leg.filledQuantity = 0.0;
    leg.remainingQuantity = 100.0;
    order.legs = std::vector<OrderLeg>{leg};
    order.issueTime = "2024-03-01T14:30:00.000Z";
    order.transactionTime = "2024-03-01T14:30:01.250Z";
    order.orderChainId = "17000";
    order.quantity = 100.0;
    order.limitPrice = 187.5;
    order.filledQuantity = 0.0;
    order.remainingQuantity = 100.0;
    order.timeInForce = "DAY";
    order.instruments = JsonValue(json::parse(R"({"AAPL": {"symbol": "AAPL", "precision": 2}})"));
    order.createdTime = 1709303400000;
    order.modifiedTime = 1709303401250;
    return order;
}

// The library parses the text first, so these tests exercise only the record rules and not strict
// parsing.
Result<Order> order_from_text(std::string_view text) { return order_from_json(json::parse(text)); }

TEST(OrderFromJson, ReadsEveryField) {
    const auto order = order_from_text(kFullOrder);
    ASSERT_TRUE(order.has_value()) << order.error().text();
    EXPECT_EQ(*order, expected_full_order());
}

TEST(OrderFromJson, ReadsIdsByTheStringOrNumberRule) {
    struct Case {
        const char* value;
        std::optional<std::string> id;
    };
    // A float with no fraction, 12345.0, reads as "12345". Other numbers, booleans and objects
    // become their compact JSON text, so 1e23 gives "1e+23". Strings keep their spaces, and only
    // null means no id.
    const Case cases[] = {
        {"42", "42"},
        {R"("42")", "42"},
        {"true", "true"},
        {"-7", "-7"},
        {"42.5", "42.5"},
        {"12345.0", "12345"},
        {"18446744073709551615", "18446744073709551615"},
        {"1e23", "1e+23"},
        {R"({"a": [1, "b"]})", R"({"a":[1,"b"]})"},
        {R"(" padded ")", " padded "},
        {"null", std::nullopt},
    };
    for (const auto& c : cases) {
        for (const char* key : {"orderId", "orderChainId"}) {
            // fmt's doubled braces give a literal object, such as {"orderId": 42}.
            const auto order = order_from_text(fmt::format(R"({{"{}": {}}})", key, c.value));
            ASSERT_TRUE(order.has_value()) << c.value;
            // Each case is checked under both keys, which follow the same rule.
            const auto& id = std::string_view(key) == "orderId" ? order->orderId : order->orderChainId;
            EXPECT_EQ(id, c.id) << key << " = " << c.value;
        }
    }
    EXPECT_EQ(order_from_text("{}")->orderId, std::nullopt);
}

TEST(OrderFromJson, ReadsOnlyNumbersForTheNanAsAbsentFields) {
    // These five fields accept only JSON numbers. A numeric string, "NaN", a boolean, an array, an
    // object and null are all dropped without failing the record, so the written order equals an
    // empty one.
    const char* numbers[] = {"quantity", "limitPrice", "averagePrice", "filledQuantity", "remainingQuantity"};
    for (const char* key : numbers) {
        for (const char* not_a_number : {R"("NaN")", R"("12.5")", "true", "[1]", R"({"v":1})", "null"}) {
            const auto order = order_from_text(fmt::format(R"({{"{}": {}}})", key, not_a_number));
            ASSERT_TRUE(order.has_value()) << key << " = " << not_a_number;
            EXPECT_EQ(order_to_json(*order), order_to_json(Order{})) << key << " = " << not_a_number;
        }
        // The integer 7 is held as a double and written back as 7.0.
        const auto order = order_from_text(fmt::format(R"({{"{}": 7}})", key));
        ASSERT_TRUE(order.has_value());
        EXPECT_NE(order_to_json(*order).find(fmt::format(R"("{}":7.0)", key)), std::string::npos) << key;
    }
}

TEST(OrderFromJson, FailsTheRecordOnAStrictFieldOfTheWrongType) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Each wrong type fails the whole order. 64-bit integer fields reject any float, even 2.0, and
    // they reject 2^63, one past the int64 maximum. Errors inside legs nest: the field name, then
    // the item index, then the field inside the leg.
    const Case cases[] = {
        {R"({"account": 5})", "`account`: expected a string, found number 5"},
        {R"({"status": ["WORKING"]})", "`status`: expected a string, found array"},
        {R"({"finalStatus": "true"})", "`finalStatus`: expected a boolean, found string"},
        {R"({"finalStatus": 1})", "`finalStatus`: expected a boolean, found number 1"},
        {R"({"version": 1.5})", "`version`: expected a 64-bit integer, found number 1.5"},
        {R"({"version": 2.0})", "`version`: expected a 64-bit integer, found number 2.0"},
        {R"({"legCount": "1"})", "`legCount`: expected a 64-bit integer, found string"},
        {R"({"createdTime": 9223372036854775808})",
         "`createdTime`: expected a 64-bit integer, found number 9223372036854775808"},
        {R"({"legs": {"instrument": "AAPL"}})", "`legs`: expected an array, found object"},
        {R"({"legs": [{}, {"instrument": 1}]})", "`legs`: item 1: `instrument`: expected a string, found number 1"},
        {R"({"legs": ["AAPL"]})", "`legs`: item 0: expected an object, found string"},
        {R"({"timeInForce": false})", "`timeInForce`: expected a string, found boolean"},
    };
    for (const auto& c : cases) {
        const auto order = order_from_text(c.text);
        ASSERT_FALSE(order.has_value()) << c.text;
        EXPECT_EQ(order.error().kind(), ErrorKind::Json);
        EXPECT_EQ(order.error().text(), c.message);
    }
}

TEST(OrderFromJson, AcceptsTheExtremesOfTheIntegerFields) {
    // Both int64 extremes and zero are accepted exactly.
    const auto order = order_from_text(
        R"({"version": 9223372036854775807, "legCount": -9223372036854775808, "lastFillTime": 0})");
    ASSERT_TRUE(order.has_value()) << order.error().text();
    EXPECT_EQ(order->version, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(order->legCount, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(order->lastFillTime, 0);
}

TEST(OrderFromJson, RefusesAValueThatIsNotAnObject) {
    // An array, null, a string or a number at the top fails. Only the message prefix is fixed, and
    // the type found follows it.
    for (const char* text : {"[]", "null", R"("order")", "3"}) {
        const auto order = order_from_text(text);
        ASSERT_FALSE(order.has_value()) << text;
        EXPECT_EQ(order.error().text().rfind("expected an object, found ", 0), 0u) << order.error().text();
    }
}

TEST(OrderToJson, WritesEveryFieldInOrder) {
    // Keys come out in a fixed order with no spaces. Doubles always carry a fraction (legRatio
    // 1.0, quantity 100.0), and absent values are null. The unknown key, instruments, createdTime,
    // modifiedTime and lastFillTime are not written.
    EXPECT_EQ(order_to_json(expected_full_order()),
              R"({"account":"ACC-1","orderId":"17001","orderCode":"gwt-uid-3-7","version":2,)"
              R"("clientOrderId":"c-1","actionCode":"NEW","legCount":1,"type":"LIMIT","instrument":"AAPL",)"
              R"("status":"WORKING","finalStatus":false,"side":"BUY","tif":"DAY",)"
              R"("legs":[{"instrument":"AAPL","positionEffect":"OPENING","price":187.5,"legRatio":1.0,)"
              R"("quantity":100.0,"filledQuantity":0.0,"remainingQuantity":100.0,"averagePrice":null}],)"
              R"("issueTime":"2024-03-01T14:30:00.000Z","transactionTime":"2024-03-01T14:30:01.250Z",)"
              R"("orderChainId":"17000","quantity":100.0,"limitPrice":187.5,"averagePrice":null,)"
              R"("filledQuantity":0.0,"remainingQuantity":100.0,"rejectReason":null,"timeInForce":"DAY"})");
}

TEST(OrderToJson, WritesAnEmptyOrderAsNulls) {
    // An empty order still writes every key, legs included, each as null.
    EXPECT_EQ(order_to_json(Order{}),
              R"({"account":null,"orderId":null,"orderCode":null,"version":null,"clientOrderId":null,)"
              R"("actionCode":null,"legCount":null,"type":null,"instrument":null,"status":null,)"
              R"("finalStatus":null,"side":null,"tif":null,"legs":null,"issueTime":null,)"
              R"("transactionTime":null,"orderChainId":null,"quantity":null,"limitPrice":null,)"
              R"("averagePrice":null,"filledQuantity":null,"remainingQuantity":null,"rejectReason":null,)"
              R"("timeInForce":null})");
}

TEST(OrderToJson, WritesNonFiniteNumbersAsNull) {
    // Infinities and NaN become null, both at the top and inside a leg. Finite values keep their
    // value and print in shortest form, as 0.1 and -1e+300.
    Order order;
    order.legs = std::vector<OrderLeg>{OrderLeg{}};
    order.limitPrice = std::numeric_limits<double>::infinity();
    order.quantity = std::numeric_limits<double>::quiet_NaN();
    order.averagePrice = -std::numeric_limits<double>::infinity();
    order.legs->front().price = std::numeric_limits<double>::infinity();
    order.legs->front().quantity = std::numeric_limits<double>::quiet_NaN();
    order.filledQuantity = 0.1;
    order.remainingQuantity = -1e300;
    const json written = json::parse(order_to_json(order));
    EXPECT_TRUE(written["limitPrice"].is_null());
    EXPECT_TRUE(written["quantity"].is_null());
    EXPECT_TRUE(written["averagePrice"].is_null());
    EXPECT_TRUE(written["legs"][0]["price"].is_null());
    EXPECT_TRUE(written["legs"][0]["quantity"].is_null());
    EXPECT_EQ(written["filledQuantity"], 0.1);
    EXPECT_EQ(written["remainingQuantity"], -1e300);
    EXPECT_NE(order_to_json(order).find(R"("filledQuantity":0.1,"remainingQuantity":-1e+300)"), std::string::npos);
}

TEST(OrderToJson, ReadsBackWhatItWrote) {
    // Reading back what was written gives the original without the fields that order_to_json does
    // not write.
    Order read_back = order_from_json(json::parse(order_to_json(expected_full_order()))).value();
    Order expected = expected_full_order();
    expected.instruments.reset();
    expected.createdTime.reset();
    expected.modifiedTime.reset();
    EXPECT_EQ(read_back, expected);
}

TEST(OrderToJson, ReplacesInvalidUtf8InsteadOfFailing) {
    Order order;
    // The two invalid bytes are each written as a replacement character instead of making the
    // write fail. The quote and the newline are escaped, so the text parses back to the same
    // string.
    order.account = std::string("AC\xff\xfe", 4);
    order.rejectReason = "quote \" and \n newline";
    const std::string text = order_to_json(order);
    EXPECT_NE(text.find("\"account\":\"AC\xef\xbf\xbd\xef\xbf\xbd\""), std::string::npos) << text;
    EXPECT_EQ(json::parse(text)["rejectReason"], "quote \" and \n newline");
}

TEST(PositionFromJson, ReadsEveryField) {
    // The numeric instrumentId becomes the text "3001". Integral numbers in double fields become
    // doubles. takeProfit and stopLoss keep whatever JSON came, whether an object or a number. The
    // key extra is ignored.
    const auto position = position_from_json(json::parse(R"({
        "uid": "P-9", "accountId": "ACC-1", "positionKey": {"instrumentId": 3001, "positionCode": "PC-1"},
        "quantity": -50, "cost": -9375.5, "costBasis": 187.51, "openCost": 9375, "marginRate": 0.25,
        "time": 1709303400000, "modifiedTime": 1709303401250, "userLogin": "trader",
        "takeProfit": {"price": 200, "type": "LIMIT"}, "stopLoss": 180.5, "symbol": "AAPL", "extra": 1})"));
    ASSERT_TRUE(position.has_value()) << position.error().text();
    Position expected;
    expected.uid = "P-9";
    expected.accountId = "ACC-1";
    expected.positionKey = PositionKey{"3001", "PC-1"};
    expected.quantity = -50.0;
    expected.cost = -9375.5;
    expected.costBasis = 187.51;
    expected.openCost = 9375.0;
    expected.marginRate = 0.25;
    expected.time = 1709303400000;
    expected.modifiedTime = 1709303401250;
    expected.userLogin = "trader";
    expected.takeProfit = JsonValue(json::parse(R"({"price": 200, "type": "LIMIT"})"));
    expected.stopLoss = JsonValue(json(180.5));
    expected.symbol = "AAPL";
    EXPECT_EQ(*position, expected);
}

TEST(PositionFromJson, FailsOnStrictFieldsOfTheWrongType) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Double fields accept only numbers, so "50" fails here although an id would accept it. time
    // rejects the fractional 1709303400000.5.
    const Case cases[] = {
        {R"({"quantity": "50"})", "`quantity`: expected a number, found string"},
        {R"({"time": 1709303400000.5})", "`time`: expected a 64-bit integer, found number 1709303400000.5"},
        {R"({"positionKey": "3001"})", "`positionKey`: expected an object, found string"},
        {R"({"uid": 9})", "`uid`: expected a string, found number 9"},
    };
    for (const auto& c : cases) {
        const auto position = position_from_json(json::parse(c.text));
        ASSERT_FALSE(position.has_value()) << c.text;
        EXPECT_EQ(position.error().text(), c.message);
    }
}

TEST(InstrumentFromJson, ReadsEveryField) {
    // The numeric id reads as text, and additionalFields becomes a string map that keeps the empty
    // value.
    const auto instrument = instrument_from_json(json::parse(R"({
        "id": 3001, "symbol": "AAPL", "description": "Apple Inc.", "type": "STOCK", "subtype": "COMMON",
        "currency": "USD", "currencyPrecision": 2, "precision": 4, "pipsSize": 0.01, "quantityIncrement": 1,
        "quantityPrecision": 0, "priceIncrement": 0.0001, "lotSize": 1, "multiplier": 1, "open": true,
        "tradingHours": "09:30-16:00", "additionalFields": {"isin": "US0378331005", "sector": ""}})"));
    ASSERT_TRUE(instrument.has_value()) << instrument.error().text();
    Instrument expected;
    expected.id = "3001";
    expected.symbol = "AAPL";
    expected.description = "Apple Inc.";
    expected.type = "STOCK";
    expected.subtype = "COMMON";
    expected.currency = "USD";
    expected.currencyPrecision = 2;
    expected.precision = 4;
    expected.pipsSize = 0.01;
    expected.quantityIncrement = 1.0;
    expected.quantityPrecision = 0;
    expected.priceIncrement = 0.0001;
    expected.lotSize = 1.0;
    expected.multiplier = 1.0;
    expected.open = true;
    expected.tradingHours = "09:30-16:00";
    expected.additionalFields = std::map<std::string, std::string>{{"isin", "US0378331005"}, {"sector", ""}};
    EXPECT_EQ(*instrument, expected);
}

TEST(InstrumentFromJson, ChecksTheRangeOf32BitFields) {
    // 32-bit fields accept exactly the int32 range. The minimum is spelled -2147483647 - 1 because
    // the literal 2147483648 does not fit in an int.
    EXPECT_EQ(instrument_from_json(json::parse(R"({"precision": 2147483647})"))->precision, 2147483647);
    EXPECT_EQ(instrument_from_json(json::parse(R"({"precision": -2147483648})"))->precision, -2147483647 - 1);
    struct Case {
        const char* text;
        const char* message;
    };
    // One past either end of the range, or any fraction, fails. Errors in additionalFields name
    // the offending key, while a non-object names only the type found.
    const Case cases[] = {
        {R"({"precision": 2147483648})", "`precision`: expected a 32-bit integer, found number 2147483648"},
        {R"({"currencyPrecision": -2147483649})",
         "`currencyPrecision`: expected a 32-bit integer, found number -2147483649"},
        {R"({"quantityPrecision": 0.5})", "`quantityPrecision`: expected a 32-bit integer, found number 0.5"},
        {R"({"open": "true"})", "`open`: expected a boolean, found string"},
        {R"({"additionalFields": {"a": "x", "b": 2}})", "`additionalFields` key `b`: expected a string, found number 2"},
        {R"({"additionalFields": ["a"]})", "`additionalFields`: expected an object of strings, found array"},
    };
    for (const auto& c : cases) {
        const auto instrument = instrument_from_json(json::parse(c.text));
        ASSERT_FALSE(instrument.has_value()) << c.text;
        EXPECT_EQ(instrument.error().text(), c.message);
    }
}

TEST(AccountMetricsFromJson, ReadsEachOfTheTwelveKeysIntoItsOwnField) {
    // Each of the twelve numbers lands in its own field, in the field order used by the expected
    // value. accountId is not one of them and is ignored.
    const auto metrics = account_metrics_from_json(json::parse(R"({
        "availableFunds": 1, "openPl": 2, "equity": 3, "initialMargin": 4, "maintenanceMargin": 5,
        "netLiquidation": 6, "cashWithoutLoan": 7, "stockBuyingPower": 8, "settledFunds": 9,
        "dayClosedPl": 10, "dayNetPl": 11.5, "dayOpenPl": -12, "accountId": "ignored"})"));
    ASSERT_TRUE(metrics.has_value()) << metrics.error().text();
    const AccountMetrics expected{1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.5, -12.0};
    EXPECT_EQ(*metrics, expected);

    // These fields, like the other double fields, reject the string "NaN".
    const auto wrong = account_metrics_from_json(json::parse(R"({"equity": "NaN"})"));
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().text(), "`equity`: expected a number, found string");
}

TEST(RecordListsFromJson, ReadEveryItemOrFailWithItsIndex) {
    // Items follow the order rules, so a numeric id and a string id both succeed.
    const auto orders = orders_from_json(json::parse(R"([{"orderId": 1}, {"orderId": "2"}])"));
    ASSERT_TRUE(orders.has_value());
    ASSERT_EQ(orders->size(), 2u);
    EXPECT_EQ((*orders)[1].orderId, "2");

    // One failing item fails the whole list, with "item N: " before the field error. N is
    // zero-based, so the third item is item 2.
    const auto bad_position = positions_from_json(json::parse(R"([{}, {}, {"cost": true}])"));
    ASSERT_FALSE(bad_position.has_value());
    EXPECT_EQ(bad_position.error().text(), "item 2: `cost`: expected a number, found boolean");

    // A non-array is refused, while an empty array gives an empty list.
    const auto not_a_list = instruments_from_json(json::parse(R"({"id": 1})"));
    ASSERT_FALSE(not_a_list.has_value());
    EXPECT_EQ(not_a_list.error().text(), "expected an array, found object");

    const auto empty = instruments_from_json(json::array());
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

// A long order list names the same instruments again and again: equal values
// are held once, different ones stay apart and every order reads as sent.
TEST(RecordListsFromJson, OrdersOfOneListShareEqualInstrumentValues) {
    const auto orders = orders_from_json(json::parse(R"([
        {"orderId": 1, "instruments": {"AAPL": {"id": 3001, "symbol": "AAPL"}}},
        {"orderId": 2, "instruments": {"MSFT": {"id": 3002, "symbol": "MSFT"}}},
        {"orderId": 3, "instruments": {"AAPL": {"id": 3001, "symbol": "AAPL"}}},
        {"orderId": 4}
    ])"));
    ASSERT_TRUE(orders.has_value());
    ASSERT_EQ(orders->size(), 4u);
    const auto& list = *orders;
    ASSERT_TRUE(list[0].instruments && list[1].instruments && list[2].instruments);
    // Sharing is checked by address: orders 1 and 3 point at one held value, and order 2 at
    // another.
    EXPECT_EQ(&list[0].instruments->get(), &list[2].instruments->get()) << "equal values are held once";
    EXPECT_NE(&list[0].instruments->get(), &list[1].instruments->get());
    // The dumps confirm that sharing did not mix values between orders.
    EXPECT_EQ(list[1].instruments->dump(), R"({"MSFT":{"id":3002,"symbol":"MSFT"}})");
    EXPECT_EQ(list[2].instruments->dump(), R"({"AAPL":{"id":3001,"symbol":"AAPL"}})");
    EXPECT_FALSE(list[3].instruments);
}

TEST(ShortLocateStatus, HasItsDisplayNames) {
    // Each status shows under a display name spelled like its enumerator.
    EXPECT_EQ(display_name(ShortLocateStatus::Pending), "Pending");
    EXPECT_EQ(display_name(ShortLocateStatus::Quoted), "Quoted");
    EXPECT_EQ(display_name(ShortLocateStatus::Accepted), "Accepted");
    EXPECT_EQ(display_name(ShortLocateStatus::Declined), "Declined");
    EXPECT_EQ(display_name(ShortLocateStatus::Expired), "Expired");
    EXPECT_EQ(display_name(ShortLocateStatus::Failed), "Failed");
}

}  // namespace
}  // namespace kelvaro::model
