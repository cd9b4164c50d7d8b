// How a cancel or close of a bulk action ended: done, refused by the broker
// (or before sending), or unknown because the request may have reached the
// broker without a verdict coming back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/trading/bulk_outcome.hpp"

namespace kelvaro::app {
namespace {

// One row of the table: a label printed when the row fails, the answer exactly as a broker call
// would return it, and the outcome call_outcome must give for it.
struct OutcomeCase {
    const char* name;
    model::Result<std::string> answer;
    CallOutcome expected;
};

// Wraps an error in std::unexpected, so error rows can sit in the same table as plain string
// answers.
model::Result<std::string> failed(model::Error error) { return std::unexpected(std::move(error)); }

// The rows show that the text decides as much as the error kind: two config errors that both start
// "Failed to cancel order:" land apart (a TWS error code is Refused, a lost connection is
// Unknown), a JSON answer with status REJECTED is Refused while WORKING is Done, and an empty
// answer still counts as Done.
TEST(BulkOutcome, SortsAnswersIntoDoneRefusedAndUnknown) {
    using model::Error;
    const std::vector<OutcomeCase> cases{
        {"plain answer", std::string("Order 12 cancelled"), CallOutcome::Done},
        {"empty answer", std::string(), CallOutcome::Done},
        {"working close order", std::string(R"({"orderId":5,"status":"WORKING"})"), CallOutcome::Done},
        {"close order rejected at once", std::string(R"({"orderId":5,"status":"REJECTED","rejectReason":"halted"})"),
         CallOutcome::Refused},
        {"HTTP status answer", failed(model::error_from_http_status(409, "https://x/api/orders/cancel", "final")),
         CallOutcome::Refused},
        {"transport failure", failed(model::error_from_http_failure("Connection reset by peer")), CallOutcome::Unknown},
        {"order call without answer",
         failed(Error::http("outcome unknown \u2014 check the orders table (Operation timed out)")),
         CallOutcome::Unknown},
        {"TWS refused the cancel", failed(Error::config("Failed to cancel order: TWS error 10148: cannot cancel")),
         CallOutcome::Refused},
        {"cancel sent, connection lost", failed(Error::config("Failed to cancel order: connection reset")),
         CallOutcome::Unknown},
        {"close order partly sent", failed(Error::config("Failed to place order: Broken pipe")), CallOutcome::Unknown},
        {"checked before sending", failed(Error::config("No live quote for AAPL \u2014 cannot price the close")),
         CallOutcome::Refused},
        {"unreadable answer", failed(Error::json("expected value at line 1")), CallOutcome::Unknown},
        {"push connection failed", failed(Error::websocket("closed")), CallOutcome::Unknown},
        {"session refused", failed(Error::login("session expired")), CallOutcome::Refused},
    };
    // EXPECT rather than ASSERT, so every row is checked and each failing row is named by its
    // label.
    for (const OutcomeCase& c : cases) EXPECT_EQ(call_outcome(c.answer), c.expected) << c.name;
}

}  // namespace
}  // namespace kelvaro::app
