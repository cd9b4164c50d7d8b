// Short-locate pushes: SHORT_LOCATE_ORDER entries and SHORT_LOCATE_UPDATE
// bodies become short-locate requests, with the time pinned by the test clock.

#include <ostream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "dxtrade/push/short_locate_conversion.hpp"
#include "push_test_support.hpp"

namespace kelvaro::model {
// Declared in kelvaro::model so googletest finds it for ShortLocateRequest. In fmt, a doubled
// brace prints one literal brace. In the quote format, "{{" opens the quote, the four fields
// follow, the first "}}" closes the quote and the last "}}" closes the whole record.
void PrintTo(const ShortLocateRequest& r, std::ostream* os) {
    *os << fmt::format("{{id={} symbol={} destination={} created_at={} quantity={} status={} quote=", r.id, r.symbol,
                       r.destination, r.created_at, r.quantity, display_name(r.status));
    // With no quote, "none}" prints the placeholder and closes the record in one step.
    if (r.quote) {
        *os << fmt::format("{{{} {} {} {}}}}}", r.quote->expires_at, r.quote->quantity, r.quote->rate_per_share,
                           r.quote->total_cost);
    } else {
        *os << "none}";
    }
}
}  // namespace kelvaro::model

namespace kelvaro::dxtrade {
namespace {

using model::ShortLocateQuote;
using model::ShortLocateRequest;
using model::ShortLocateStatus;
using test::kNowText;

// A status text to convert and the status it must give.
struct StatusCase {
    const char* name;
    ShortLocateStatus status;
};

// Covers the SHORT_LOCATE_ORDER state names. Both an accepted offer and a filled locate give
// Accepted. Any other text falls back to Pending, including lowercase spellings, the empty string
// and names that only the update table knows, such as FILLED and QUOTED.
TEST(ShortLocateStatus, OrderStates) {
    const StatusCase cases[] = {
        {"PRICE_INQUIRED", ShortLocateStatus::Pending},
        {"LOCATE_OFFER_RECEIVED", ShortLocateStatus::Quoted},
        {"LOCATE_OFFER_ACCEPTED", ShortLocateStatus::Accepted},
        {"LOCATE_FILLED", ShortLocateStatus::Accepted},
        {"EXPIRED", ShortLocateStatus::Expired},
        {"REJECTED", ShortLocateStatus::Failed},
        // Names of the other table and other spellings are not states here.
        {"FILLED", ShortLocateStatus::Pending},
        {"QUOTED", ShortLocateStatus::Pending},
        {"rejected", ShortLocateStatus::Pending},
        {"", ShortLocateStatus::Pending},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(status_from_order_state(c.name), c.status);
    }
}

// A separate table with several synonyms for each status. Matching is case-sensitive, and the
// order-table name LOCATE_FILLED is unknown here, so both fall back to Pending.
TEST(ShortLocateStatus, UpdateStatuses) {
    const StatusCase cases[] = {
        {"PENDING", ShortLocateStatus::Pending},
        {"SUBMITTED", ShortLocateStatus::Pending},
        {"PROCESSING", ShortLocateStatus::Pending},
        {"QUOTED", ShortLocateStatus::Quoted},
        {"OFFER", ShortLocateStatus::Quoted},
        {"AVAILABLE", ShortLocateStatus::Quoted},
        {"ACCEPTED", ShortLocateStatus::Accepted},
        {"FILLED", ShortLocateStatus::Accepted},
        {"CONFIRMED", ShortLocateStatus::Accepted},
        {"DECLINED", ShortLocateStatus::Declined},
        {"REJECTED_BY_USER", ShortLocateStatus::Declined},
        {"EXPIRED", ShortLocateStatus::Expired},
        {"TIMEOUT", ShortLocateStatus::Expired},
        {"FAILED", ShortLocateStatus::Failed},
        {"REJECTED", ShortLocateStatus::Failed},
        {"ERROR", ShortLocateStatus::Failed},
        {"LOCATE_FILLED", ShortLocateStatus::Pending},
        {"quoted", ShortLocateStatus::Pending},
        {"", ShortLocateStatus::Pending},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(status_from_update_status(c.name), c.status);
    }
}

// Positional initializers in the cases follow the request's member order: id, symbol, destination,
// quote, created_at, quantity, status. A quote is written as expires_at, quantity, rate_per_share,
// total_cost.
struct RequestCase {
    const char* name;
    const char* json;
    ShortLocateRequest expected;
};

// Wraps the entry in a one-element array inside a SHORT_LOCATE_ORDER envelope. When the count is
// not one it records a failure and returns a default request, so the caller's comparison fails too
// and nothing is read out of range.
ShortLocateRequest decode_order_entry(const std::string& entry) {
    const auto message = test::expect_kind<msg::ShortLocateOrders>(
        test::decode_one(test::envelope("SHORT_LOCATE_ORDER", "[" + entry + "]")));
    if (message.requests.size() != 1) {
        ADD_FAILURE() << "expected one request, got " << message.requests.size();
        return {};
    }
    return message.requests.front();
}

TEST(ShortLocateOrderMessage, ConvertsEachEntry) {
    // Numeric orderId -17 becomes "-17". provider fills destination and requestedQuantity fills
    // quantity. expiresIn 1700000060000 renders sixty seconds after kNowText. A quote exists only
    // when offerQuantity is positive: 0 gives none, while 1 gives one even with no expiry. A
    // negative expiresIn gives empty expiry text, and a negative createdTime falls back to the
    // clock text. createdTime 1 is a real time, the epoch's first second.
    const RequestCase cases[] = {
        {"every key",
         R"({"orderId":-17,"accountId":"A","accountCode":"C","createdTime":1700000000123,
             "state":"LOCATE_OFFER_RECEIVED","symbol":"GME","requestedQuantity":500,"offerQuantity":400,
             "filledQuantity":0,"offerPrice":0.02,"fillPrice":0,"totalPrice":8.5,"provider":"LOC1",
             "expiresIn":1700000060000,"rejectReason":null})",
         {"-17", "GME", "LOC1", ShortLocateQuote{"2023-11-14T22:14:20Z", 400, 0.02, 8.5}, "2023-11-14T22:13:20Z", 500,
          ShortLocateStatus::Quoted}},
        {"only the order id",
         R"({"orderId":5})",
         {"5", "", "", std::nullopt, std::string(kNowText), 0, ShortLocateStatus::Pending}},
        {"offer of one share without expiry",
         R"({"orderId":6,"offerQuantity":1,"offerPrice":1.5,"state":"EXPIRED"})",
         {"6", "", "", ShortLocateQuote{"", 1, 1.5, 0.0}, std::string(kNowText), 0, ShortLocateStatus::Expired}},
        {"negative expiry and creation time",
         R"({"orderId":7,"offerQuantity":10,"expiresIn":-5000,"createdTime":-5000,"state":"LOCATE_FILLED"})",
         {"7", "", "", ShortLocateQuote{"", 10, 0.0, 0.0}, std::string(kNowText), 0, ShortLocateStatus::Accepted}},
        {"creation time 1 is a time",
         R"({"orderId":8,"createdTime":1,"offerQuantity":0,"state":"REJECTED"})",
         {"8", "", "", std::nullopt, "1970-01-01T00:00:00Z", 0, ShortLocateStatus::Failed}},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_order_entry(c.json), c.expected);
    }
}

// Entries keep their array order, and each keeps its own symbol.
TEST(ShortLocateOrderMessage, KeepsEntriesInOrder) {
    const auto message = test::expect_kind<msg::ShortLocateOrders>(test::decode_one(
        test::envelope("SHORT_LOCATE_ORDER", R"([{"orderId":1,"symbol":"A"},{"orderId":2,"symbol":"B"}])")));
    ASSERT_EQ(message.requests.size(), 2u);
    EXPECT_EQ(message.requests[0].id, "1");
    EXPECT_EQ(message.requests[1].id, "2");
    EXPECT_EQ(message.requests[1].symbol, "B");
}

// The update body is the envelope's object itself, not an array.
TEST(ShortLocateUpdateMessage, ConvertsTheBody) {
    // The clock text as a std::string, the type of created_at.
    const std::string now(kNowText);
    // id wins over requestId, and requestedQuantity wins over quantity. Any of availableQuantity,
    // rate or ratePerShare makes a quote. ratePerShare wins over rate, and expiresAt text wins
    // over expirationTime. Without totalCost the cost is rate times request quantity: 0.05 × 100 =
    // 5.0. A given totalCost of 30 is used rather than 0.5 × 100. Unlike order entries, negative
    // whole seconds render as times before the epoch. A negative fraction such as -1500 or -1
    // gives empty text instead of the clock. JSON null counts as absent.
    const RequestCase cases[] = {
        {"id only", R"({"id":"r1"})", {"r1", "", "", std::nullopt, now, 0, ShortLocateStatus::Pending}},
        {"request id only", R"({"requestId":"r2"})", {"r2", "", "", std::nullopt, now, 0, ShortLocateStatus::Pending}},
        {"id before request id",
         R"({"id":"r1","requestId":"r2","status":"DECLINED"})",
         {"r1", "", "", std::nullopt, now, 0, ShortLocateStatus::Declined}},
        {"requested quantity before quantity",
         R"({"id":"r","symbol":"GME","destination":"LOC1","requestedQuantity":300,"quantity":200,"status":"PENDING"})",
         {"r", "GME", "LOC1", std::nullopt, now, 300, ShortLocateStatus::Pending}},
        {"available quantity alone makes a quote",
         R"({"id":"r","requestedQuantity":100,"availableQuantity":80})",
         {"r", "", "", ShortLocateQuote{"", 80, 0.0, 0.0}, now, 100, ShortLocateStatus::Pending}},
        {"rate and the request quantity give the cost",
         R"({"id":"r","quantity":100,"rate":0.05,"status":"OFFER"})",
         {"r", "", "", ShortLocateQuote{"", 100, 0.05, 5.0}, now, 100, ShortLocateStatus::Quoted}},
        {"rate per share before rate, total cost given",
         R"({"id":"r","quantity":100,"availableQuantity":50,"rate":9,"ratePerShare":0.5,"totalCost":30,
             "expiresAt":"soon","expirationTime":0})",
         {"r", "", "", ShortLocateQuote{"soon", 50, 0.5, 30.0}, now, 100, ShortLocateStatus::Pending}},
        {"expiration time as text",
         R"({"id":"r","ratePerShare":0.5,"expirationTime":1700000060999})",
         {"r", "", "", ShortLocateQuote{"2023-11-14T22:14:20Z", 0, 0.5, 0.0}, now, 0, ShortLocateStatus::Pending}},
        {"negative whole seconds are a time",
         R"({"id":"r","rate":1,"expirationTime":-1000,"createdTime":-2000})",
         {"r", "", "", ShortLocateQuote{"1969-12-31T23:59:59Z", 0, 1.0, 0.0}, "1969-12-31T23:59:58Z", 0,
          ShortLocateStatus::Pending}},
        {"negative fractions give empty text",
         R"({"id":"r","rate":1,"expirationTime":-1500,"createdTime":-1})",
         {"r", "", "", ShortLocateQuote{"", 0, 1.0, 0.0}, "", 0, ShortLocateStatus::Pending}},
        {"creation time as text",
         R"({"id":"r","createdTime":1700000000123,"status":"CONFIRMED","message":"ok"})",
         {"r", "", "", std::nullopt, "2023-11-14T22:13:20Z", 0, ShortLocateStatus::Accepted}},
        {"nulls are absent",
         R"({"id":"r","requestId":null,"symbol":null,"rate":null,"createdTime":null})",
         {"r", "", "", std::nullopt, now, 0, ShortLocateStatus::Pending}},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto message =
            test::expect_kind<msg::ShortLocateUpdate>(test::decode_one(test::envelope("SHORT_LOCATE_UPDATE", c.json)));
        EXPECT_EQ(message.request, c.expected);
    }
}

// The destinationCodes array becomes the list in its own order.
TEST(ShortLocateDestinationsMessage, ListsTheCodes) {
    EXPECT_EQ(test::expect_kind<msg::ShortLocateDestinations>(
                  test::decode_one(test::envelope("SHORT_LOCATE_DESTINATIONS", R"({"destinationCodes":["L1","L2"]})")))
                  .destinations,
              (std::vector<std::string>{"L1", "L2"}));
    // A body without destinationCodes gives an empty list rather than failing the decode.
    EXPECT_TRUE(test::expect_kind<msg::ShortLocateDestinations>(
                    test::decode_one(test::envelope("SHORT_LOCATE_DESTINATIONS", "{}")))
                    .destinations.empty());
}

}  // namespace
}  // namespace kelvaro::dxtrade
