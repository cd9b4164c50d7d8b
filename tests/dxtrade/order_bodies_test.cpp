// The trading request bodies byte for byte, and the request numbers.

#include <gtest/gtest.h>

#include <set>

#include "dxtrade/order_bodies.hpp"

namespace kelvaro::dxtrade {
namespace {

// The baseline order that each case below edits one field of.
OrderRequest limit_buy() {
    return OrderRequest{.symbol = "AAPL", .side = "BUY", .quantity = 100, .order_type = "LIMIT",
                        .limit_price = 187.25, .stop_price = std::nullopt, .time_in_force = "DAY",
                        .position_effect = std::nullopt, .instrument_id = std::nullopt};
}

TEST(OrderBody, IsWrittenInItsMemberOrder) {
    auto order = limit_buy();
    order.instrument_id = "+42";
    // Keys appear in sorted order. The instrument id "+42" is written as the number 42, and the
    // routing goes into additionalParameters under DXBRO_ROUTING. The single leg has
    // positionEffect OPENING when no position effect is set, and ratioQuantity 1.
    EXPECT_EQ(order_body(order, "101", "SMART", "gwt-uid-1234-track"),
              R"({"accountId":"101","additionalParameters":{"DXBRO_ROUTING":"SMART"},)"
              R"("legs":[{"instrumentId":42,"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],)"
              R"("limitPrice":187.25,"orderSide":"BUY","orderType":"LIMIT","quantity":100,)"
              R"("requestId":"gwt-uid-1234-track","timeInForce":"DAY"})");
}

TEST(OrderBody, SignsQuantitiesAndKeepsPricesByOrderType) {
    struct Case {
        const char* name;
        std::string side;
        double quantity;
        std::string type;
        std::optional<double> limit;
        std::optional<double> stop;
        std::string expected_part;
        std::string absent;
    };
    // Only exact "SELL" negates the quantity, and BUY takes its absolute value. Whole quantities
    // are written as integers except zero, which is written 0.0. MARKET drops limitPrice. A LIMIT
    // order without a price carries no "Price" key at all, so its stopPrice of 9.5 is dropped too.
    const Case cases[] = {
        {"SELL is negative", "SELL", 100, "LIMIT", 10.5, {}, R"("quantity":-100,)", "stopPrice"},
        {"BUY of -5 is 5", "BUY", -5, "LIMIT", 10.5, {}, R"("quantity":5,)", "stopPrice"},
        {"lower-case sell is no sell", "sell", 7, "LIMIT", 10.5, {}, R"("quantity":7,)", "stopPrice"},
        {"fraction stays a float", "BUY", 2.5, "LIMIT", 10.5, {}, R"("quantity":2.5,)", "stopPrice"},
        {"zero is a float", "BUY", 0, "LIMIT", 10.5, {}, R"("quantity":0.0,)", "stopPrice"},
        {"market drops the limit", "BUY", 1, "MARKET", 10.5, {}, R"("orderType":"MARKET")", "limitPrice"},
        {"stop limit keeps both", "BUY", 1, "STOP_LIMIT", 10.5, 9.5, R"("stopPrice":9.5,)", "<none>"},
        {"limit without price has none", "BUY", 1, "LIMIT", {}, 9.5, R"("orderType":"LIMIT")", "Price"},
    };
    for (const Case& c : cases) {
        auto order = limit_buy();
        order.side = c.side;
        order.quantity = c.quantity;
        order.order_type = c.type;
        order.limit_price = c.limit;
        order.stop_price = c.stop;
        const std::string body = order_body(order, "", std::nullopt, "id");
        EXPECT_NE(body.find(c.expected_part), std::string::npos) << c.name << ": " << body;
        EXPECT_EQ(body.find(c.absent), std::string::npos) << c.name << ": " << body;
        EXPECT_EQ(body.find("additionalParameters"), std::string::npos) << c.name;
        // rfind with position 0 checks the prefix: accountId comes first even when empty. With no
        // routing, additionalParameters is left out.
        EXPECT_EQ(body.rfind(R"({"accountId":"",)", 0), 0u) << c.name;
    }
}

TEST(OrderBody, InstrumentIdMustBeASignedDecimal) {
    // The id accepts one optional sign followed by decimal digits only. A lone sign, two signs, a
    // leading space, an empty text and a value beyond int64 all give nullopt.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"+42", 42}, {"-7", -7}, {"42", 42}, {"12a", std::nullopt}, {"-", std::nullopt}, {"+", std::nullopt},
        {"", std::nullopt}, {"+-5", std::nullopt}, {"99999999999999999999", std::nullopt}, {" 1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_instrument_id(text), expected) << text;
}

TEST(CloseBody, LeavesOutAnAbsentAccount) {
    EXPECT_EQ(close_position_body("P-1", "AAPL", "101", "gwt-uid-1000-u"),
              R"({"positionKey":{"accountId":"101","positionCode":"P-1","symbol":"AAPL"},"requestId":"gwt-uid-1000-u"})");
    // With no account, accountId is omitted from positionKey rather than written as empty.
    EXPECT_EQ(close_position_body("P-1", "AAPL", std::nullopt, "r"),
              R"({"positionKey":{"positionCode":"P-1","symbol":"AAPL"},"requestId":"r"})");
}

TEST(RequestNumbers, StayInRangeAndUuidsAreVersionFour) {
    std::set<int> seen;
    // Every one of 2000 draws must fall in 1000..9999, and more than 1000 distinct values show the
    // numbers are spread across the range.
    for (int i = 0; i < 2000; ++i) {
        const int number = request_number();
        ASSERT_GE(number, 1000);
        ASSERT_LE(number, 9999);
        seen.insert(number);
    }
    EXPECT_GT(seen.size(), 1000u) << "spread over the range";
    const std::string uuid = random_uuid();
    ASSERT_EQ(uuid.size(), 36u);
    // Index 14 holds the version digit, and index 19 holds the variant, which must be one of 8, 9,
    // a or b in lower case.
    EXPECT_EQ(uuid[14], '4');
    EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos);
    EXPECT_NE(random_uuid(), uuid);
}

}  // namespace
}  // namespace kelvaro::dxtrade
