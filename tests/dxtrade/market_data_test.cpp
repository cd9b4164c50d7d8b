// Market data pushes: QUOTE, TRADE and SUMMARY into quote events, LADDER
// into depth snapshots and TIME_AND_SALE into trade prints.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dxtrade/push/wire_json.hpp"
#include "push_test_support.hpp"

namespace kelvaro::dxtrade {
namespace {

using model::BrokerEvent;
using model::PriceQuote;
namespace event = model::event;

// Decodes one envelope to a single message and translates it, so each test sees only the events of
// that one push.
std::vector<BrokerEvent> events_of(std::string_view type, std::string_view body) {
    return into_broker_events(test::decode_one(test::envelope(type, body)));
}

// Collects events of the wanted kind in order. Any other kind is recorded as a failure, with its
// variant index, without stopping the test.
template <class Event>
std::vector<Event> all_of_kind(const std::vector<BrokerEvent>& events) {
    std::vector<Event> out;
    for (const BrokerEvent& e : events) {
        if (const auto* wanted = std::get_if<Event>(&e)) {
            out.push_back(*wanted);
        } else {
            ADD_FAILURE() << "unexpected event kind #" << e.index();
        }
    }
    return out;
}

std::vector<PriceQuote> quotes_of(const std::vector<BrokerEvent>& events) {
    std::vector<PriceQuote> quotes;
    for (const event::Quote& e : all_of_kind<event::Quote>(events)) quotes.push_back(e.quote);
    return quotes;
}

TEST(QuoteMessage, MapsQuoteEntriesAndDropsThoseWithoutSymbol) {
    const auto events = events_of("QUOTE", R"([
        {"symbol":"AAPL","bid":187.5,"ask":187.52,"markPrice":187.51,"date":1700000000123},
        {"bid":1,"ask":2},
        {"symbol":"MSFT","bid":415,"ask":null,"extra":"ignored"},
        {"symbol":"TSLA","markPrice":201.37}])");
    // PriceQuote fields in order are bid, ask, mark or last price, time, volume and symbol. The
    // entry without a symbol is dropped, a null ask becomes nullopt, and the integer 415 becomes
    // 415.0.
    const std::vector<PriceQuote> expected{
        {187.5, 187.52, 187.51, 1700000000123, std::nullopt, "AAPL"},
        {415.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "MSFT"},
        {std::nullopt, std::nullopt, 201.37, std::nullopt, std::nullopt, "TSLA"},
    };
    EXPECT_EQ(quotes_of(events), expected);
}

TEST(QuoteMessage, EmptyArrayGivesAnEmptyList) {
    EXPECT_TRUE(test::expect_kind<msg::Quotes>(test::decode_one(test::envelope("QUOTE", "[]"))).quotes.empty());
    // A symbol-less entry still decodes but gives no event, so the list comes out empty.
    EXPECT_TRUE(events_of("QUOTE", R"([{"bid":1}])").empty());
}

TEST(TradeMessage, MapsLastTimeAndVolumeOnly) {
    // Only last, time and volume are taken. quantity and lastDirection are ignored. An entry
    // without a symbol is dropped, while a symbol-only entry still yields a quote whose price
    // fields are all empty.
    const auto events = events_of("TRADE", R"([
        {"symbol":"AAPL","last":187.51,"volume":1200300,"quantity":100,"time":1700000000123,"lastDirection":-1},
        {"last":1},
        {"symbol":"MSFT"}])");
    const std::vector<PriceQuote> expected{
        {std::nullopt, std::nullopt, 187.51, 1700000000123, 1200300, "AAPL"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "MSFT"},
    };
    EXPECT_EQ(quotes_of(events), expected);
}

TEST(SummaryMessage, DecodesEntriesButYieldsNothing) {
    const auto message = test::decode_one(test::envelope("SUMMARY", R"([
        {"symbol":"AAPL","dayHigh":190.1,"dayLow":"NaN","dayOpen":"nan","dayClosePrice":"187.25",
         "prevDayClose":null,"openInterest":0,"quantity":5}])"));
    // The SUMMARY body decodes as Summaries even with "NaN" texts, a numeric string and null, yet
    // its quotes list is empty and no events come out.
    EXPECT_TRUE(test::expect_kind<msg::Summaries>(message).quotes.empty());
    EXPECT_TRUE(
        into_broker_events(test::decode_one(test::envelope("SUMMARY", R"([{"symbol":"AAPL","dayHigh":1}])"))).empty());
}

TEST(DeserializeNanAsNone, ReadsNumbersAndNumberTexts) {
    struct Case {
        const char* object;
        std::optional<double> value;  // when decodable
        bool decodable;
    };
    // The outer optional says whether the field decoded, the inner one holds the number. Missing,
    // null, "NaN" and "nan" decode to nothing. Numbers and fully numeric texts, including "1e2",
    // decode to values. Partial numbers, empty text, booleans and arrays fail.
    const Case cases[] = {
        {R"({})", std::nullopt, true},
        {R"({"p":null})", std::nullopt, true},
        {R"({"p":"NaN"})", std::nullopt, true},
        {R"({"p":"nan"})", std::nullopt, true},
        {R"({"p":12})", 12.0, true},
        {R"({"p":-0.5})", -0.5, true},
        {R"({"p":"12.5"})", 12.5, true},
        {R"({"p":"1e2"})", 100.0, true},
        {R"({"p":"abc"})", std::nullopt, false},
        {R"({"p":""})", std::nullopt, false},
        {R"({"p":"12.5x"})", std::nullopt, false},
        {R"({"p":true})", std::nullopt, false},
        {R"({"p":[1]})", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        const auto value = deserialize_nan_as_none(nlohmann::json::parse(c.object), "p");
        ASSERT_EQ(value.has_value(), c.decodable);
        if (c.decodable) {
            EXPECT_EQ(*value, c.value);
        }
    }
}

TEST(LadderMessage, OnlyOrderBooksBecomeDepthSnapshots) {
    // Only a modelFilter of exactly "ORDER" becomes a snapshot, so MARKET_MAKER and lower-case
    // "order" are skipped. A market maker without a size gets 0, and a book without bids gets an
    // empty list.
    const auto events = events_of("LADDER", R"([
        {"orderBookSymbol":{"symbol":"AAPL","modelFilter":"ORDER"},
         "bids":[{"price":187.5,"size":300,"marketMakerTOs":[{"exchangeCode":"NSDQ","size":200},{"exchangeCode":"ARCA"}]},
                 {"price":187.49,"size":100}],
         "asks":[{"price":187.52,"size":50,"marketMakerTOs":[]}]},
        {"orderBookSymbol":{"symbol":"AAPL","modelFilter":"MARKET_MAKER"},"bids":[{"price":1,"size":1}]},
        {"orderBookSymbol":{"symbol":"AAPL","modelFilter":"order"}},
        {"orderBookSymbol":{"symbol":"MSFT","modelFilter":"ORDER"},"asks":[{"price":415.1,"size":10}]}])");
    const auto depths = all_of_kind<event::Depth>(events);
    ASSERT_EQ(depths.size(), 2u);

    EXPECT_EQ(depths[0].symbol, "AAPL");
    const std::vector<model::DepthLevel> aapl_bids{
        {187.5, 300, {{"NSDQ", 200}, {"ARCA", 0}}},
        {187.49, 100, {}},
    };
    EXPECT_EQ(depths[0].bids, aapl_bids);
    EXPECT_EQ(depths[0].asks, (std::vector<model::DepthLevel>{{187.52, 50, {}}}));

    EXPECT_EQ(depths[1].symbol, "MSFT");
    EXPECT_TRUE(depths[1].bids.empty());
    EXPECT_EQ(depths[1].asks, (std::vector<model::DepthLevel>{{415.1, 10, {}}}));
}

TEST(TimeAndSaleMessage, OneEventPerEntrySymbolBySymbol) {
    // Each list entry becomes one print, in input order. An entry with no list adds none. A null
    // or missing exchangeCode becomes empty, and a fractional size such as 0.5 is kept.
    const auto events = events_of("TIME_AND_SALE", R"([
        {"symbol":"AAPL","list":[{"time":1700000000123,"exchangeCode":"Q","price":187.5,"size":100,"type":"T"},
                                 {"time":1700000000200,"price":187.51,"size":0.5}]},
        {"symbol":"EMPTY"},
        {"symbol":"MSFT","list":[{"time":1,"exchangeCode":null,"price":415,"size":3},
                                 {"time":2,"exchangeCode":"N","price":415.5,"size":4}]}])");
    const auto prints = all_of_kind<event::TimeAndSale>(events);
    ASSERT_EQ(prints.size(), 4u);
    // std::to_string prints doubles with six decimals, which the expected texts below follow.
    const auto as_text = [](const event::TimeAndSale& p) {
        return p.symbol + "/" + p.exchange + "/" + std::to_string(p.time) + "/" + std::to_string(p.price) + "/" +
               std::to_string(p.size);
    };
    EXPECT_EQ(as_text(prints[0]), "AAPL/Q/1700000000123/187.500000/100.000000");
    EXPECT_EQ(as_text(prints[1]), "AAPL//1700000000200/187.510000/0.500000");
    EXPECT_EQ(as_text(prints[2]), "MSFT//1/415.000000/3.000000");
    EXPECT_EQ(as_text(prints[3]), "MSFT/N/2/415.500000/4.000000");
}

}  // namespace
}  // namespace kelvaro::dxtrade
