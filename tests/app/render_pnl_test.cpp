// Realized P&L (first in, first out) and the order of the orders table.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/orders/order_list.hpp"
#include "app/screen/render.hpp"
#include "render_fixture.hpp"

namespace kelvaro::app {
namespace {

using render_test::fill;
using model::Order;

// Builds a filled AAPL limit order whose one leg has an OPENING effect. The time defaults to
// empty, so in the P&L cases the order of fills is their position in the vector.
Order opening(std::string key, std::string side, double quantity, double price, std::string time = "") {
    return fill(std::move(key), "AAPL", std::move(side), "OPENING", quantity, price, std::move(time));
}
// Like `opening`, but the leg's effect is CLOSING.
Order closing(std::string key, std::string side, double quantity, double price, std::string time = "") {
    return fill(std::move(key), "AAPL", std::move(side), "CLOSING", quantity, price, std::move(time));
}
// Takes the order by value, lets the lambda change the copy, and returns it. This lets a case
// change one field inline without naming a variable.
template <class Change>
Order with(Order order, Change change) {
    change(order);
    return order;
}

// One P&L case. `oldest_first` goes to `realized_pnl` as is. `expected` maps an order's key to its
// realized P&L, and the test fails on any extra or missing key.
struct PnlCase {
    std::string name;
    std::vector<Order> oldest_first;
    std::map<std::string, double> expected;
};

// Worked numbers: c1 sells 120 at 12, taking 100 at 10 (+200) and 20 at 11 (+20), so 220. A short
// of 100 at 20 bought back at 19.5 gives 100 × 0.5 = 50. A close of 15 against a lot of 10 keeps
// only the matched 10 × 2 = 20. Quantities of −100 and −40 give 40 × (20 − 19) = 40. A close with
// no opening anywhere gets no entry, while a close after the queue ran out gets 0.
std::vector<PnlCase> pnl_cases() {
    return {
        {"LongLotsConsumedOldestFirst",
         {opening("o1", "BUY", 100, 10.0), opening("o2", "BUY", 50, 11.0), closing("c1", "SELL", 120, 12.0),
          // What is left of the queue, 30 at 11.00, is what the next close meets.
          closing("c2", "SELL", 30, 13.0)},
         {{"c1", 220.0}, {"c2", 60.0}}},
        {"BuyCoversShort", {opening("o1", "SELL", 100, 20.0), closing("c1", "BUY", 100, 19.5)}, {{"c1", 50.0}}},
        {"LossIsNegative", {opening("o1", "BUY", 10, 10.0), closing("c1", "SELL", 10, 9.0)}, {{"c1", -10.0}}},
        {"NoOpeningMeansNoEntry", {closing("c1", "SELL", 10, 12.0)}, {}},
        {"ExhaustedQueueGivesZero",
         {opening("o1", "BUY", 10, 10.0), closing("c1", "SELL", 10, 11.0), closing("c2", "SELL", 5, 12.0)},
         {{"c1", 10.0}, {"c2", 0.0}}},
        {"QueueRunningDryKeepsMatchedPart",
         {opening("o1", "BUY", 10, 10.0), closing("c1", "SELL", 15, 12.0)},
         {{"c1", 20.0}}},
        {"YoungerOpeningIsStillMatched",
         {closing("c1", "SELL", 10, 12.0), opening("o1", "BUY", 10, 10.0)},
         {{"c1", 20.0}}},
        {"NegativeQuantitiesCountByAbsoluteValue",
         {opening("o1", "SELL", -100, 20.0), closing("c1", "BUY", -40, 19.0)},
         {{"c1", 40.0}}},
        {"SymbolsHaveTheirOwnQueues",
         {opening("o1", "BUY", 10, 10.0), fill("o2", "MSFT", "BUY", "OPENING", 10, 300.0, ""),
          fill("c1", "MSFT", "SELL", "CLOSING", 10, 301.0, "")},
         {{"c1", 10.0}}},
        {"WorkingOpeningIsNoLot",
         {with(opening("o1", "BUY", 10, 10.0), [](Order& o) { o.status = "WORKING"; }),
          closing("c1", "SELL", 10, 12.0)},
         {}},
        {"WorkingCloseIsNotMatched",
         {opening("o1", "BUY", 10, 10.0),
          with(closing("c1", "SELL", 10, 12.0), [](Order& o) { o.status = "PARTIALLY_FILLED"; })},
         {}},
        {"OrdersWithoutLegsTakeNoPart",
         {with(opening("o1", "BUY", 10, 10.0), [](Order& o) { o.legs.reset(); }),
          with(closing("c1", "SELL", 10, 12.0), [](Order& o) { o.legs = std::vector<model::OrderLeg>{}; })},
         {}},
        {"ZeroFilledOpeningIsNoLot",
         {with(opening("o1", "BUY", 10, 10.0), [](Order& o) { o.filledQuantity = 0.0; }),
          closing("c1", "SELL", 10, 12.0)},
         {}},
        {"OpeningWithEmptySymbolIsNoLot",
         {with(opening("o1", "BUY", 10, 10.0), [](Order& o) { o.instrument = ""; }),
          with(closing("c1", "SELL", 10, 12.0), [](Order& o) { o.instrument = ""; })},
         {}},
        {"CloseWithoutAveragePriceIsSkipped",
         {opening("o1", "BUY", 10, 10.0),
          with(closing("c1", "SELL", 10, 12.0), [](Order& o) { o.averagePrice.reset(); }),
          closing("c2", "SELL", 10, 11.0)},
         {{"c2", 10.0}}},
        {"CloseWithEmptyKeyIsSkippedAndConsumesNothing",
         {opening("o1", "BUY", 10, 10.0), with(closing("", "SELL", 10, 12.0), [](Order& o) { o.orderId = "x"; }),
          closing("c2", "SELL", 10, 11.0)},
         {{"c2", 10.0}}},
        {"OrderIdIsTheKeyWithoutChainId",
         {opening("o1", "BUY", 10, 10.0), with(closing("c1", "SELL", 10, 12.0), [](Order& o) {
              // Without a chain id, the order id becomes the key, which is the same rule
              // `add_orders` uses.
              o.orderChainId.reset();
              o.orderId = "id-7";
          })},
         {{"id-7", 20.0}}},
        {"LaterOrderWithSameKeyReplaces",
         {opening("o1", "BUY", 20, 10.0), closing("c1", "SELL", 10, 12.0), closing("c1", "SELL", 10, 15.0)},
         {{"c1", 50.0}}},
        {"TinyRemainderOfLotIsDropped",
         // 10 - 9.99995 leaves less than 0.0001: the lot is gone, the next close finds an empty queue.
         {opening("o1", "BUY", 10, 10.0), closing("c1", "SELL", 9.99995, 10.0), closing("c2", "SELL", 1, 20.0)},
         {{"c1", 0.0}, {"c2", 0.0}}},
    };
}

// Each value is a `PnlCase`, and the test is named after its `name`.
class RealizedPnl : public ::testing::TestWithParam<PnlCase> {};

// The size check comes first, so any extra entries fail even when every expected key matches.
// `EXPECT_NEAR` absorbs floating-point rounding, for example in 9.99995 × 0.
TEST_P(RealizedPnl, MatchesClosingFillsFirstInFirstOut) {
    const std::map<std::string, double> pnl = realized_pnl(GetParam().oldest_first);
    ASSERT_EQ(pnl.size(), GetParam().expected.size());
    for (const auto& [key, value] : GetParam().expected) {
        ASSERT_TRUE(pnl.contains(key)) << key;
        EXPECT_NEAR(pnl.at(key), value, 1e-9) << key;
    }
}

// The generator returns each case's `name`, so names must be unique and may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RealizedPnl, ::testing::ValuesIn(pnl_cases()),
                         [](const auto& param_info) { return param_info.param.name; });

// Matching is exact and case-sensitive: "filled" is not final, and neither is PARTIALLY_FILLED, an
// empty status or a missing one.
TEST(IsFinalStatus, KnowsTheSixFinalTexts) {
    for (const char* status : {"FILLED", "COMPLETED", "CANCELLED", "CANCELED", "REJECTED", "EXPIRED"}) {
        EXPECT_TRUE(is_final_status(std::string(status))) << status;
    }
    for (const char* status : {"WORKING", "filled", "PARTIALLY_FILLED", ""}) {
        EXPECT_FALSE(is_final_status(std::string(status))) << status;
    }
    EXPECT_FALSE(is_final_status(std::nullopt));
}

// Fills a throwaway App through `add_orders`, which keys entries by chain id or else by order id,
// and then moves its order map out.
SessionOrders session(const std::vector<Order>& orders) {
    App app;
    render_test::add_orders(app, orders);
    return std::move(app.session_orders);
}

// Only the two times and the chain id are set. Every other field, including `status`, stays empty,
// and `CopiesAreIndependentOfTheMap` relies on that.
Order timed(std::string key, std::optional<std::string> transaction, std::optional<std::string> issue) {
    return Order{.issueTime = std::move(issue), .transactionTime = std::move(transaction), .orderChainId = key};
}

// An order without a chain id shows as "?", so a lost key is visible in the comparison.
std::vector<std::string> keys(const std::vector<Order>& orders) {
    std::vector<std::string> out;
    for (const Order& order : orders) out.push_back(order.orderChainId.value_or("?"));
    return out;
}

// Trace: e (12:00) comes first, then b, which has no transaction time and so uses its 11:00 issue
// time. Next come a, d and f, all at 10:00 in key order, since d's later issue time is ignored.
// Last is c, which has no time at all.
TEST(SortedOrders, NewestFirstByTransactionElseIssueTimeTiesInMapOrder) {
    const auto orders = session({
        timed("a", "2024-05-01T10:00:00Z", std::nullopt),
        timed("b", std::nullopt, "2024-05-01T11:00:00Z"),
        timed("c", std::nullopt, std::nullopt),
        timed("d", "2024-05-01T10:00:00Z", "2024-05-01T23:00:00Z"),  // transaction time wins
        timed("e", "2024-05-01T12:00:00Z", std::nullopt),
        timed("f", "2024-05-01T10:00:00Z", std::nullopt),
    });
    EXPECT_EQ(keys(sorted_orders(orders)), (std::vector<std::string>{"e", "b", "a", "d", "f", "c"}));
}

// Every i not divisible by 3 gives 40 orders tied at 10:00, which is newer than any 09:ii time.
// These tied orders must take the first 40 places in key order. `{:02}` zero-pads, so string order
// matches numeric order.
TEST(SortedOrders, ManyTiesKeepTheMapOrder) {
    // Enough equal keys that an unstable sort would reorder them.
    std::vector<Order> orders;
    std::vector<std::string> expected_tied;
    for (int i = 0; i < 60; ++i) {
        const std::string key = fmt::format("k{:02}", i);
        const bool tied = i % 3 != 0;
        orders.push_back(timed(key, tied ? "2024-05-01T10:00:00Z" : fmt::format("2024-05-01T09:{:02}:00Z", i),
                               std::nullopt));
        if (tied) expected_tied.push_back(key);
    }
    std::vector<std::string> sorted = keys(sorted_orders(session(orders)));
    // Cuts the result down to the 40 tied places; the untied orders after them are not checked.
    sorted.resize(expected_tied.size());
    EXPECT_EQ(sorted, expected_tied);
}

// Byte 0xC3 is greater than 'z' (0x7A), so "b"'s time compares as newer and comes first.
TEST(SortedOrders, ComparesBytesNotCharacters) {
    // "é" (0xC3 0xA9) sorts after "z" in byte order.
    const auto orders = session({timed("a", "z", std::nullopt), timed("b", "\xC3\xA9", std::nullopt)});
    EXPECT_EQ(keys(sorted_orders(orders)), (std::vector<std::string>{"b", "a"}));
}

// `sorted_orders` returns `Order` values. Replacing the map entry afterwards with a FILLED copy
// leaves the earlier result's status unset.
TEST(SortedOrders, CopiesAreIndependentOfTheMap) {
    auto orders = session({timed("a", "2024", std::nullopt)});
    std::vector<Order> copies = sorted_orders(orders);
    Order filled = *orders.at("a").order;
    filled.status = "FILLED";
    orders.insert_or_assign("a", SessionOrder{std::make_shared<const Order>(filled), {}});
    EXPECT_FALSE(copies.at(0).status.has_value());
}

// Newest first gives a, b (10:00, in key order), then c, then d and e (no time). Oldest first
// reverses the groups but keeps each tie group in key order, so the result is not a plain reverse.
TEST(OldestFirst, ReversesTheTableOrderButKeepsTiesInMapOrder) {
    const auto orders = session({
        timed("a", "2024-05-01T10:00:00Z", std::nullopt),
        timed("b", "2024-05-01T10:00:00Z", std::nullopt),
        timed("c", "2024-05-01T09:00:00Z", std::nullopt),
        timed("d", std::nullopt, std::nullopt),
        timed("e", std::nullopt, std::nullopt),
    });
    std::vector<std::string> got;
    // Dereferencing the chain id is fine here, because every order built by `timed` has one.
    for (const Order* order : oldest_first(orders_newest_first(orders))) got.push_back(*order->orderChainId);
    EXPECT_EQ(got, (std::vector<std::string>{"d", "e", "c", "a", "b"}));
}

// If a1 is queued first, z9's 10 at 30 matches a1's 10 at 10, giving 10 × 20 = 200. Matching a2
// instead would give 100.
TEST(OldestFirst, TiedOpeningFillsQueueInMapOrder) {
    // Both lots carry the same time: the one with the smaller key is queued first.
    const auto orders = session({
        fill("a1", "AAPL", "BUY", "OPENING", 10, 10.0, "2024-05-01T10:00:00Z"),
        fill("a2", "AAPL", "BUY", "OPENING", 10, 20.0, "2024-05-01T10:00:00Z"),
        fill("z9", "AAPL", "SELL", "CLOSING", 10, 30.0, "2024-05-01T11:00:00Z"),
    });
    const PnlByKey pnl = realized_pnl_by_key(oldest_first(orders_newest_first(orders)));
    EXPECT_DOUBLE_EQ(pnl.at("z9"), 200.0);
}

}  // namespace
}  // namespace kelvaro::app
