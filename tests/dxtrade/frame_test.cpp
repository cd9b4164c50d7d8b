// Splitting Atmosphere frames: lengths, the tracking id, envelopes and the
// parts that are skipped.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dxtrade/push/envelope.hpp"
#include "push_test_support.hpp"

namespace kelvaro::dxtrade {
namespace {

using test::framed;

using test::decode_frame;

// Both ids are 36 characters of hex digits and hyphens. kOtherId is used to show that a later id
// does not replace an earlier one, and that a digits-only part before it does not take the
// tracking-id slot.
constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kOtherId = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// An envelope whose decoded message names itself: ACCOUNT_SWITCHED keeps the
// body's account id.
std::string probe(const std::string& name) {
    // The name is pasted in without escaping, so probe names may contain '|' but no quote or
    // backslash.
    return R"({"type":"ACCOUNT_SWITCHED","body":{"accountId":")" + name + R"("}})";
}

// The account ids of the probe messages, "kind#N" for any other kind.
std::vector<std::string> probe_names(const std::vector<DxTradeMessage>& messages) {
    // Any message that is not AccountSwitched is recorded as its variant index, so a wrong kind
    // appears in the failure output instead of being silently skipped.
    std::vector<std::string> names;
    for (const DxTradeMessage& message : messages) {
        if (const auto* switched = std::get_if<msg::AccountSwitched>(&message)) {
            names.push_back(switched->account_id);
        } else {
            names.push_back("kind#" + std::to_string(message.index()));
        }
    }
    return names;
}

// An empty tracking_id means the frame must yield no id. messages lists the expected probe names
// in decode order.
struct FrameCase {
    const char* name;
    std::string frame;
    std::optional<std::string> tracking_id;
    std::vector<std::string> messages;
};

TEST(ParseAtmosphereFrame, SplitsPartsInOrder) {
    const std::string uppercase_id = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    // The cases pin the id rule by length and character set alone. Exactly 36 hex digits or
    // hyphens, in either case, count as an id, and the id is kept as written. An all-digit part of
    // 36 chars is read as a length, so the kOtherId after it becomes the id. Only the first id
    // counts. A bar inside a JSON string does not split its envelope. A length prefix of 99 over a
    // cut-off envelope must not hide A2 and A3.
    const FrameCase cases[] = {
        {"one length and envelope", framed(probe("A1")), std::nullopt, {"A1"}},
        {"two pairs", framed(probe("A1")) + "|" + framed(probe("A2")), std::nullopt, {"A1", "A2"}},
        {"bare envelope", probe("A1"), std::nullopt, {"A1"}},
        {"digits only", "12345", std::nullopt, {}},
        {"empty frame", "", std::nullopt, {}},
        {"bars only", "|||", std::nullopt, {}},
        {"keep-alive text", "X", std::nullopt, {}},
        {"tracking id then envelope", framed(kId) + "|" + framed(probe("A1")), kId, {"A1"}},
        {"upper-case tracking id", uppercase_id + "|" + probe("A1"), uppercase_id, {"A1"}},
        {"only the first id counts", std::string(kId) + "|" + kOtherId + "|" + probe("A1"), kId, {"A1"}},
        {"36 digits are a length, not an id", std::string(36, '7') + "|" + kOtherId, kOtherId, {}},
        {"36 hyphens are an id", std::string(36, '-') + "|" + probe("A1"), std::string(36, '-'), {"A1"}},
        {"35 characters are no id", std::string(kId).substr(1) + "|" + probe("A1"), std::nullopt, {"A1"}},
        {"37 characters are no id", std::string(kId) + "0|" + probe("A1"), std::nullopt, {"A1"}},
        {"letters past f are no id", "0f8fad5b-d9cb-469f-a165-70867728950g|" + probe("A1"), std::nullopt, {"A1"}},
        {"white space around an envelope", " \n" + probe("A1") + "\t ", std::nullopt, {"A1"}},
        {"a bar inside a JSON string keeps its envelope",
         probe("A1") + "|" + probe("x|y") + "|" + probe("A2"),
         std::nullopt,
         {"A1", "x|y", "A2"}},
        {"length-prefixed envelopes back to back",
         framed(probe("A1")) + framed(probe("A2")) + framed(probe("A3")),
         std::nullopt,
         {"A1", "A2", "A3"}},
        {"tracking id, then envelopes back to back",
         framed(kId) + "|" + framed(probe("A1")) + framed(probe("a|b")) + "|" + framed(probe("A2")),
         kId,
         {"A1", "a|b", "A2"}},
        {"a cut-off envelope does not swallow the next ones",
         framed(probe("A1")) + "|" + R"(99|{"type":"ACCOUNT_SWITCHED","body":{"accountId":"t|u)" + "|" +
             framed(probe("A2")) + framed(probe("A3")),
         std::nullopt,
         {"A1", "A2", "A3"}},
    };
    for (const FrameCase& c : cases) {
        // SCOPED_TRACE tags each failure with the case name, since all cases share one test.
        SCOPED_TRACE(c.name);
        const AtmosphereFrame frame = parse_atmosphere_frame(c.frame, test::fixed_now);
        EXPECT_EQ(frame.tracking_id, c.tracking_id);
        EXPECT_EQ(probe_names(frame.messages), c.messages);
    }
}

// Each bad part sits bare between two good framed probes. The parser must drop it and still decode
// both neighbours. The list shows that non-object envelopes, a missing or non-string type,
// duplicate keys in the envelope or the body, trailing text and an unclosed object are all
// refused.
TEST(ParseAtmosphereFrame, SkipsUndecodablePartsAndKeepsTheOthers) {
    const char* undecodable[] = {
        "not json",
        R"([{"type":"ACCOUNT_SWITCHED"}])",
        R"("ACCOUNT_SWITCHED")",
        R"({})",
        R"({"body":{"accountId":"A9"}})",
        R"({"type":5,"body":{"accountId":"A9"}})",
        R"({"type":null,"body":{"accountId":"A9"}})",
        R"({"type":"ACCOUNT_SWITCHED","type":"ACCOUNT_SWITCHED","body":{"accountId":"A9"}})",
        R"({"type":"ACCOUNT_SWITCHED","body":{"accountId":"A9","accountId":"A9"}})",
        R"({"type":"ACCOUNT_SWITCHED","body":{"accountId":"A9"}} trailing)",
        R"({"type":"ACCOUNT_SWITCHED","body":{"accountId":"A9"})",
    };
    for (const char* part : undecodable) {
        SCOPED_TRACE(part);
        const auto messages = decode_frame(framed(probe("A1")) + "|" + part + "|" + framed(probe("A2")));
        EXPECT_EQ(probe_names(messages), (std::vector<std::string>{"A1", "A2"}));
    }
}

// A megabyte of `unit` repeated.
std::string megabyte_of(std::string_view unit) {
    // Appends only while the total stays within 2^20 bytes, so the text is whole units and at most
    // 1 MiB. For example, "{|" gives 524288 copies, and the 3-byte unit gives 349525 copies
    // (1048575 bytes).
    std::string text;
    while (text.size() + unit.size() <= (1u << 20)) text += unit;
    return text;
}

// Frames of values that never close, each part opening another one: every
// JSON value the splitter tries runs to the end of the frame. The messages
// around them are still found (and the splitter stays linear, which the
// push benchmark measures).
TEST(ParseAtmosphereFrame, MegabyteOfUnclosedValuesKeepsTheMessagesAroundIt) {
    // Every part here starts a value that never ends: a brace, a bracket, an open string, or a
    // string whose quote is followed by another quote.
    const std::pair<const char*, std::string> hostile[] = {
        {"one megabyte of {", megabyte_of("{")},
        {"unclosed { parts", megabyte_of("{|")},
        {"unclosed [ parts", megabyte_of("[|")},
        {"parts that open a string", megabyte_of(R"({"|)")},
        {"parts that escape a quote", megabyte_of(R"({""|)")},
    };
    for (const auto& [name, text] : hostile) {
        SCOPED_TRACE(name);
        const AtmosphereFrame frame =
            parse_atmosphere_frame(framed(probe("A1")) + "|" + text + "|" + framed(probe("A2")), test::fixed_now);
        // None of the hostile parts is 36 hex-or-hyphen characters, so no tracking id may be taken
        // from them.
        EXPECT_EQ(frame.tracking_id, std::nullopt);
        EXPECT_EQ(probe_names(frame.messages), (std::vector<std::string>{"A1", "A2"}));
    }
}

TEST(ParseAtmosphereFrame, KeepsAnUnknownMessageBetweenKnownOnes) {
    // A QUOTE envelope whose body is an object, where the quote tests send an array, is kept as an
    // unknown-kind message at variant index 17. It is not dropped, and it keeps its raw body "{}".
    const auto messages = decode_frame(probe("A1") + "|" + test::envelope("QUOTE", "{}") + "|" + probe("A2"));
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(test::unknown_body(messages[1], "QUOTE"), "{}");
    EXPECT_EQ(probe_names(messages), (std::vector<std::string>{"A1", "kind#17", "A2"}));
}

TEST(ValueToString, RendersEachJsonType) {
    struct Case {
        const char* json;
        const char* text;
    };
    // Expected renderings: null gives an empty string. Strings are unquoted and unescaped. The
    // largest uint64 stays exact, and 2.0 keeps its decimal point. Arrays and objects come out
    // compact, with object keys in sorted order, as nlohmann's default object map keeps them.
    const Case cases[] = {
        {"null", ""},
        {R"("ACC-1")", "ACC-1"},
        {R"("")", ""},
        {R"("with \"quotes\"")", R"(with "quotes")"},
        {"42", "42"},
        {"-7", "-7"},
        {"18446744073709551615", "18446744073709551615"},
        {"1.5", "1.5"},
        {"2.0", "2.0"},
        {"true", "true"},
        {"false", "false"},
        {R"([1, "a"])", R"([1,"a"])"},
        {R"({"b": 1, "a": [true]})", R"({"a":[true],"b":1})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(value_to_string(nlohmann::json::parse(c.json)), c.text);
    }
}

}  // namespace
}  // namespace kelvaro::dxtrade

namespace kelvaro::dxtrade {
namespace {

// A rejected order whose reason holds a "|", framed with its length and
// followed back to back by a quote: both arrive whole.
TEST(ParseAtmosphereFrame, AnOrderWithABarInItsRejectReasonArrivesWhole) {
    // The reject reason contains " | ", and the two envelopes follow each other with no bar
    // between them, so only the length prefixes keep them apart.
    const std::string orders = test::envelope(
        "ORDERS", R"([{"orderId":"77","orderChainId":"77","status":"REJECTED","rejectReason":"limit | price band"}])");
    const std::string quote = test::envelope("QUOTE", R"([{"symbol":"AAPL","bid":1.5,"ask":1.6}])");
    const std::string frame = framed(orders) + framed(quote);

    // Both messages must decode whole. A bar-based split would cut the order at its reason and
    // lose the quote.
    const auto messages = decode_frame(frame);
    ASSERT_EQ(messages.size(), 2u);
    const auto* decoded = std::get_if<msg::Orders>(&messages[0]);
    ASSERT_NE(decoded, nullptr);
    ASSERT_EQ(decoded->orders.size(), 1u);
    EXPECT_EQ(decoded->orders[0].rejectReason, "limit | price band");
    const auto* quotes = std::get_if<msg::Quotes>(&messages[1]);
    ASSERT_NE(quotes, nullptr);
    ASSERT_EQ(quotes->quotes.size(), 1u);
    EXPECT_EQ(quotes->quotes[0].symbol, "AAPL");
}

}  // namespace
}  // namespace kelvaro::dxtrade
