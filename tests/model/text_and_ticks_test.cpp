// The shared text helpers (trimming, decimals, UTF-8), the tick grid of limit
// prices, and the short form of an order answer.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "model/order_answer.hpp"
#include "model/price_tick.hpp"
#include "model/text.hpp"

namespace kelvaro::model {
namespace {

// trim strips space, tab, CR, LF, form feed and vertical tab only at the two ends. A text of
// nothing but white space becomes empty, and the inner space of "a b" stays.
TEST(Text, TrimsWhiteSpaceAtBothEnds) {
    EXPECT_EQ(trim("  AAPL \t\r\n"), "AAPL");
    EXPECT_EQ(trim("\f\v"), "");
    EXPECT_EQ(trim("a b"), "a b");
}

TEST(Text, ParsesOnlyFiniteDecimalsThatFillTheText) {
    struct Case {
        std::string text;
        std::optional<double> value;
    };
    const std::vector<Case> cases = {
        {"1.5", 1.5}, {"-2", -2.0}, {"1e3", 1000.0}, {"0.0001", 0.0001},
        {"", std::nullopt}, {"1.5x", std::nullopt}, {" 1", std::nullopt}, {"nan", std::nullopt},
        {"inf", std::nullopt}, {"-inf", std::nullopt}, {"1e999", std::nullopt}, {".", std::nullopt},
    };
    // parse_decimal must consume the whole text. A leading space, a trailing letter or a lone dot
    // gives nullopt. NaN and infinite results are refused too, whether spelled out or produced by
    // overflow as with 1e999.
    for (const Case& c : cases) EXPECT_EQ(parse_decimal(c.text), c.value) << '"' << c.text << '"';
}

TEST(Text, Utf8TypingUpperCaseAndDecoding) {
    std::string field;
    // Each code point is appended as UTF-8. The surrogate 0xD800 and 0x110000 append nothing, so
    // the four-byte U+1F600 ends the field.
    for (const char32_t ch : {U'a', U'é', U'€', U'\U0001F600', char32_t{0xD800}, char32_t{0x110000}}) append_utf8(field, ch);
    EXPECT_EQ(field, "aé€\xF0\x9F\x98\x80") << "surrogates and values past U+10FFFF are no characters";
    // erase_last_utf8 removes a whole character, not one byte. This call drops all four bytes of
    // U+1F600, and the next two drop € (three bytes) and é (two bytes).
    erase_last_utf8(field);
    EXPECT_EQ(field, "aé€");
    erase_last_utf8(field);
    erase_last_utf8(field);
    EXPECT_EQ(field, "a");
    // Upper-casing covers é as well as ASCII. decode_utf8 below skips the stray 0xFF byte instead
    // of failing.
    EXPECT_EQ(to_upper("nesn é\xff"), "NESN É\xff") << "invalid bytes stay as they are";
    EXPECT_EQ(decode_utf8("a\xffé"), U"aé");
}

TEST(Text, AnswerExcerptsKeepTheFirst500BytesAndWholeCharacters) {
    struct Case {
        std::string name;
        std::string answer;
        std::string excerpt;
    };
    const std::string euro = "\xE2\x82\xAC";
    const std::string emoji = "\xF0\x9F\x98\x80";
    // A 1 MiB tail shows that the excerpt's length does not grow with the answer.
    const std::string tail(std::size_t{1} << 20, 'z');
    // The cut is at byte 500 unless a character straddles it. 498 'a' plus a three-byte euro would
    // end at byte 501, so the euro goes and 498 bytes remain. 497 plus the euro ends exactly at
    // 500 and stays. Bytes that are not UTF-8 are cut plainly: 496 + 4 of the 0x80 bytes.
    const std::vector<Case> cases = {
        {"short", "{\"status\":\"OK\"}", "{\"status\":\"OK\"}"},
        {"exactly 500", std::string(500, 'a'), std::string(500, 'a')},
        {"1 MiB", std::string(500, 'a') + tail, std::string(500, 'a')},
        {"character ends at 500", std::string(497, 'a') + euro + tail, std::string(497, 'a') + euro},
        {"3-byte character across 500", std::string(498, 'a') + euro + tail, std::string(498, 'a')},
        {"4-byte character across 500", std::string(497, 'a') + emoji + tail, std::string(497, 'a')},
        {"not UTF-8: plain cut", std::string(496, 'a') + std::string(8, '\x80') + tail,
         std::string(496, 'a') + std::string(4, '\x80')},
    };
    for (const Case& c : cases) EXPECT_EQ(answer_excerpt(c.answer), c.excerpt) << c.name;
}

TEST(PriceTick, RoundsBuysDownAndSellsUpOnTheGrid) {
    struct Case {
        double price;
        std::optional<double> increment;
        bool buy;
        double expected;
        std::string shown;
    };
    // Without an increment, tick_for gives 0.01 from 1.00 up and 0.0001 below, so a buy at
    // 0.123456 becomes 0.1234. An increment of 0 also falls back to 0.01.
    const std::vector<Case> cases = {
        {9.80 + 0.05, std::nullopt, true, 9.85, "9.85"},  // 9.850000000000001 stays on its tick
        {9.80 + 0.05, std::nullopt, false, 9.85, "9.85"},
        {10.123, std::nullopt, true, 10.12, "10.12"},
        {10.123, std::nullopt, false, 10.13, "10.13"},
        {0.123456, std::nullopt, true, 0.1234, "0.1234"},  // below 1.00: ticks of 0.0001
        {0.123456, std::nullopt, false, 0.1235, "0.1235"},
        {101.3, 0.25, true, 101.25, "101.25"},
        {101.3, 0.25, false, 101.5, "101.50"},
        {42.0, 0.0, true, 42.0, "42.00"},  // an increment of 0 falls back to 0.01
        {187.5, 0.5, true, 187.5, "187.5"},
    };
    for (const Case& c : cases) {
        const double tick = tick_for(c.increment, c.price);
        // Buys round down and sells round up. A price off a tick only by floating-point error,
        // such as 9.850000000000001, counts as on the tick, so a sell stays 9.85 instead of 9.86.
        const double rounded = round_to_tick(c.price, tick, c.buy);
        EXPECT_DOUBLE_EQ(rounded, c.expected) << c.price << (c.buy ? " buy" : " sell");
        // price_text prints as many decimals as the tick has: a 0.25 tick shows 101.50, a 0.5 tick
        // shows 187.5.
        EXPECT_EQ(price_text(rounded, tick), c.shown) << c.price;
    }
    // tick_decimals counts the decimal places of an increment: 0.005 gives 3, 1.0 gives 0.
    EXPECT_EQ(tick_decimals(0.01), 2);
    EXPECT_EQ(tick_decimals(0.0001), 4);
    EXPECT_EQ(tick_decimals(1.0), 0);
    EXPECT_EQ(tick_decimals(0.005), 3);
}

TEST(OrderAnswer, AJsonAnswerBecomesItsIdAndStateOtherAnswersAreCut) {
    // orderId may be a number or a string. The summary keeps only the id and status and ignores
    // orderChainId and requestId.
    EXPECT_EQ(order_answer_summary(R"({"orderId":5401,"orderChainId":5401,"requestId":"gwt-1","status":"WORKING"})"),
              "order 5401 WORKING");
    // A rejectReason is appended after a dash.
    EXPECT_EQ(order_answer_summary(R"({"orderId":"77","status":"REJECTED","rejectReason":"No buying power"})"),
              "order 77 REJECTED — No buying power");
    EXPECT_EQ(order_answer_summary("Order 1001 submitted"), "Order 1001 submitted");
    // Text without an order id is shown as is up to 60 characters. Longer text keeps 60 characters
    // plus an ellipsis.
    EXPECT_EQ(order_answer_summary(std::string(100, 'x')), std::string(60, 'x') + "…");
    EXPECT_EQ(order_answer_summary(R"({"status":"OK"})"), R"({"status":"OK"})");
}

// Answers the strict reader refuses are shown as text: a deep nesting (no
// stack overflow) and an answer that names two order ids.
TEST(OrderAnswer, AnswersTheStrictReaderRefusesAreCutLikeText) {
    // The reader refuses this nesting. The text fallback keeps 60 characters: the 11 of
    // {"orderId": and 49 brackets.
    const std::string deep = R"({"orderId":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
    EXPECT_EQ(order_answer_summary(deep), R"({"orderId":)" + std::string(49, '[') + "…");
    const std::string twice = R"({"orderId":1,"orderId":2,"status":"WORKING"})";
    // A duplicated key is refused. This 45-character text fits in 60, so it is shown whole.
    EXPECT_EQ(order_answer_summary(twice), twice);
}

}  // namespace
}  // namespace kelvaro::model
