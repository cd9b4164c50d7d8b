// MESSAGE pushes: trade-log entries of rejected orders become order
// rejections, each announced on standard error.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "push_test_support.hpp"

namespace kelvaro::dxtrade {
namespace {

// The decoded message together with everything the decoder wrote to standard error, since each
// rejection is also announced there.
struct Decoded {
    DxTradeMessage message;
    std::string stderr_text;
};

// Standard error is captured only around the decode, so the returned text holds just the decoder's
// announcements. CaptureStderr and GetCapturedStderr must come in pairs.
Decoded decode_message_body(std::string_view body) {
    testing::internal::CaptureStderr();
    // Decoded into a local first, so the capture ends only after decoding has written all its
    // lines.
    DxTradeMessage message = test::decode_one(test::envelope("MESSAGE", body));
    return {std::move(message), testing::internal::GetCapturedStderr()};
}

// An entry qualifies only when messageCategory is TRADE_LOG, parametersTO is an object,
// orderStatus is exactly "REJECTED" (so "rejected" fails), and rejectReason is a non-empty string.
// Three of the eleven entries pass. The code comes from orderKey, or from orderCode when orderKey
// is missing. In the last entry orderKey is the number 12, so the code is empty and "not used" is
// skipped. A non-string symbol also becomes empty.
TEST(MessageRejections, PicksRejectedTradeLogEntriesInOrder) {
    const auto [message, err] = decode_message_body(R"([
        {"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED","rejectReason":"Insufficient buying power",
                                                       "symbol":"AAPL","orderKey":"gwt-uid-3-7","orderCode":"ignored"}},
        {"messageCategory":"INFO","parametersTO":{"orderStatus":"REJECTED","rejectReason":"not a trade log"}},
        {"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"FILLED","rejectReason":"not rejected"}},
        {"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"rejected","rejectReason":"wrong case"}},
        {"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED","rejectReason":""}},
        {"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED","rejectReason":7}},
        {"messageCategory":"TRADE_LOG","orderStatus":"REJECTED","rejectReason":"no parameters"},
        {"messageCategory":"TRADE_LOG","parametersTO":"REJECTED"},
        "TRADE_LOG",
        {"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED","rejectReason":"Halted",
                                                       "symbol":"GME","orderCode":"c-9"}},
        {"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED","rejectReason":"Bad key",
                                                       "symbol":5,"orderKey":12,"orderCode":"not used"}}])");
    // Each expectation is written as code, symbol, reason.
    const std::vector<OrderRejection> expected{
        {"gwt-uid-3-7", "AAPL", "Insufficient buying power"},
        {"c-9", "GME", "Halted"},
        {"", "", "Bad key"},
    };
    EXPECT_EQ(test::expect_kind<msg::OrderRejections>(message).rejections, expected);
    // One line is written per rejection, in the same order, and a symbol that is not text prints
    // as nothing after "symbol=".
    EXPECT_EQ(err,
              "[ws] ORDER REJECTED: symbol=AAPL reason=Insufficient buying power\n"
              "[ws] ORDER REJECTED: symbol=GME reason=Halted\n"
              "[ws] ORDER REJECTED: symbol= reason=Bad key\n");
}

// With no qualifying entry, or a body that is not an array, the message decodes as an Unknown
// MESSAGE that keeps its body, and nothing is written to standard error.
TEST(MessageRejections, NoQualifyingEntryIsUnknownAndSilent) {
    const char* bodies[] = {
        R"([{"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED","rejectReason":"","symbol":"AAPL"}}])",
        R"([{"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"WORKING","rejectReason":"x"}}])",
        R"({"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED","rejectReason":"not in an array"}})",
        "null",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        const auto [message, err] = decode_message_body(body);
        // Both sides are compared after parse and dump, so the whitespace in the literals does not
        // matter.
        EXPECT_EQ(test::unknown_body(message, "MESSAGE"), nlohmann::json::parse(body).dump());
        EXPECT_EQ(err, "");
    }
}

// into_broker_events turns each rejection into one OrderRejected event, in order, and a missing
// orderKey or symbol becomes empty text.
TEST(MessageRejections, BecomeOrderRejectedEvents) {
    const auto [message, err] = decode_message_body(
        R"([{"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED","rejectReason":"Halted","symbol":"GME","orderKey":"k1"}},
            {"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED","rejectReason":"Size"}}])");
    // message is a const structured binding, so this constructs a copy to hand over.
    auto events = into_broker_events(DxTradeMessage(message));
    ASSERT_EQ(events.size(), 2u);
    // std::get throws if the event is another kind, and googletest reports the uncaught exception
    // as a failure.
    const auto& first = std::get<model::event::OrderRejected>(events[0]);
    EXPECT_EQ(std::tie(first.code, first.symbol, first.reason), std::make_tuple("k1", "GME", "Halted"));
    const auto& second = std::get<model::event::OrderRejected>(events[1]);
    EXPECT_EQ(std::tie(second.code, second.symbol, second.reason), std::make_tuple("", "", "Size"));
}

}  // namespace
}  // namespace kelvaro::dxtrade
