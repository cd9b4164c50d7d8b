// A large session without copies: the session's order table shares the
// state's orders, works its table order and P&L out once per change (never
// showing an order list older than the state's), the journal is handed the
// same list, and the freed memory of large lists is given back.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/orders/session_orders.hpp"
#include "app/process/free_memory.hpp"
#include "journal/order_logger.hpp"
#include "model/channel.hpp"
#include "model/order_list.hpp"

namespace kelvaro::app {
namespace {

using Clock = std::chrono::steady_clock;

// Order id and chain id are the same, so a session entry can be found by either; the single-digit
// time strings below sort the same whether they are compared as text or as numbers.
model::Order timed_order(std::string id, std::string time, std::string status = "WORKING") {
    model::Order order;
    order.orderId = id;
    order.orderChainId = id;
    order.transactionTime = std::move(time);
    order.status = std::move(status);
    order.instrument = "AAPL";
    return order;
}

// Lists the order ids in table order, with "?" for an order without one, so a whole ordering can
// be compared at once.
std::vector<std::string> ids(const OrderRefs& refs) {
    std::vector<std::string> out;
    for (const model::Order* order : refs) out.push_back(order->orderId.value_or("?"));
    return out;
}

// Each change renews the cached views. "a" refiled at time 3 moves ahead of "b" at time 2 and
// leaves the working list; "c" at time 9 leads, and reassigned to time 0 it moves last.
TEST(SessionOrdersCache, EveryChangeRenewsTheTableOrderAndTheWorkingList) {
    SessionOrders session;
    const auto now = Clock::now();
    session.take(model::OrderList{timed_order("a", "1"), timed_order("b", "2")}, now);
    EXPECT_EQ(ids(session.newest_first()), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(ids(session.working()).size(), 2u);

    // A new list: "a" became the newest and is filled.
    session.take(model::OrderList{timed_order("a", "3", "FILLED"), timed_order("b", "2")}, now);
    EXPECT_EQ(ids(session.newest_first()), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ids(session.working()), (std::vector<std::string>{"b"}));

    session.emplace("c", SessionOrder{std::make_shared<const model::Order>(timed_order("c", "9")), now});
    EXPECT_EQ(ids(session.newest_first()), (std::vector<std::string>{"c", "a", "b"}));
    session.insert_or_assign("c", SessionOrder{std::make_shared<const model::Order>(timed_order("c", "0")), now});
    EXPECT_EQ(ids(session.newest_first()), (std::vector<std::string>{"a", "b", "c"}));
    session.erase("a");
    EXPECT_EQ(ids(session.newest_first()), (std::vector<std::string>{"b", "c"}));
    session.clear();
    EXPECT_TRUE(session.newest_first().empty());
    EXPECT_TRUE(session.working().empty());
}

// Taking the very same list again keeps the generation, the entry's pointer and its first_seen
// time; after clear the list counts as new again.
TEST(SessionOrdersCache, TheSameListTakenAgainChangesNothingAndCopiesNoOrder) {
    SessionOrders session;
    const model::OrderList list{timed_order("a", "1"), timed_order("b", "2")};
    const auto first = Clock::now();
    session.take(list, first);
    const auto generation = session.generation();
    session.take(list, first + std::chrono::seconds(5));
    EXPECT_EQ(session.generation(), generation) << "a frame without new orders works nothing out again";
    // The entry points at the list's own element, so no order was copied.
    EXPECT_EQ(session.at("a").order.get(), &list[0]) << "the entry is the list's order, not a copy";
    EXPECT_EQ(session.at("a").first_seen, first);

    // After a clear the same list is new again (an account switch and back).
    session.clear();
    session.take(list, first);
    EXPECT_EQ(session.size(), 2u);
}

// Opening 10 at 100.0 and closing -10 at 101.5 realizes (101.5 − 100.0) × 10 = 15.0, booked under
// the closing order's id; an opening fill alone realizes nothing.
TEST(SessionOrdersCache, RealizedPnlFollowsANewList) {
    auto fill = [](std::string id, std::string time, std::string effect, double quantity, double price) {
        model::Order order = timed_order(std::move(id), std::move(time), "FILLED");
        order.legs = std::vector<model::OrderLeg>{model::OrderLeg{.positionEffect = std::move(effect)}};
        order.filledQuantity = quantity;
        order.averagePrice = price;
        return order;
    };
    SessionOrders session;
    session.take(model::OrderList{fill("open", "1", "OPENING", 10, 100.0)}, Clock::now());
    EXPECT_TRUE(session.realized_pnl().empty());
    session.take(model::OrderList{fill("open", "1", "OPENING", 10, 100.0), fill("close", "2", "CLOSING", -10, 101.5)},
                 Clock::now());
    ASSERT_TRUE(session.realized_pnl().contains("close"));
    EXPECT_DOUBLE_EQ(session.realized_pnl().at("close"), 15.0);
}

// The event must share the list's own storage; equal shared() pointers show the orders were not
// copied into the journal.
TEST(JournalSharing, TheJournalIsHandedTheStatesListNotACopy) {
    auto [sender, receiver] = model::make_channel<journal::LogEvent>();
    const journal::OrderLogger logger(std::move(sender));
    const model::OrderList list{timed_order("a", "1"), timed_order("b", "2")};
    logger.log_orders("ACC", list);
    auto event = receiver.try_recv();
    ASSERT_TRUE(event.has_value());
    const auto* batch = std::get_if<journal::LogEvent::Orders>(&event->payload);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->account_id, "ACC");
    EXPECT_EQ(batch->orders.shared(), list.shared());
}

// A list one below kLargeList does not arm the trim even an hour later. A full-size list arms it
// for kDelay after the note. The 5000-order note at +1 s makes the first due time pass unused, and
// the trim fires once.
TEST(MemoryTrimTiming, OnlyLargeListsArmItAndItRunsOnceTheDelayHasPassed) {
    MemoryTrim trim;
    const auto start = Clock::now();
    trim.note_orders(MemoryTrim::kLargeList - 1, start);
    EXPECT_FALSE(trim.take_due(start + std::chrono::hours(1))) << "a small list does not arm it";

    trim.note_orders(MemoryTrim::kLargeList, start);
    EXPECT_FALSE(trim.take_due(start + MemoryTrim::kDelay - std::chrono::milliseconds(1)));
    // Another large list before it ran moves it later.
    trim.note_orders(5000, start + std::chrono::seconds(1));
    EXPECT_FALSE(trim.take_due(start + MemoryTrim::kDelay));
    EXPECT_TRUE(trim.take_due(start + std::chrono::seconds(1) + MemoryTrim::kDelay));
    EXPECT_FALSE(trim.take_due(start + std::chrono::hours(1))) << "once per arming";
}

// Compaction copies only large lists, keeps every order as it was, and lets
// the old list go: neither the state, the session's entries nor its cache
// may keep it alive, or its scattered pages could never be given back.
TEST(CompactOrderLists, LargeListsMoveToACopyAndTheOldOneIsFreed) {
    // kLargeList orders alternate between WORKING and FILLED, with times 1000 + i increasing, so
    // the newest order is the last one in the list.
    App app;
    std::vector<model::Order> orders;
    for (std::size_t i = 0; i < MemoryTrim::kLargeList; ++i)
        orders.push_back(timed_order("o" + std::to_string(i), std::to_string(1000 + i), i % 2 ? "FILLED" : "WORKING"));
    app.state.orders = model::OrderList(std::move(orders));
    // A one-order list for another account checks that compaction leaves small lists shared.
    app.state.pending_orders["OTHER"] = model::OrderList{timed_order("p", "1")};
    app.sync_session_orders();
    const std::vector<std::string> table_before = ids(app.session_orders.newest_first());
    const model::Order* first_before = app.session_orders.newest_first().front();
    // The weak pointer only watches the old storage; its expiry proves that no owner is left.
    std::weak_ptr<const std::vector<model::Order>> old_list = app.state.orders.shared();
    const model::OrderList small_before = app.state.pending_orders["OTHER"];
    // A copy by value, so the contents can be compared after the old storage is gone.
    const model::OrderList large_before_copy(app.state.orders.items());

    app.compact_order_lists();

    EXPECT_TRUE(old_list.expired()) << "the old list is still held";
    EXPECT_EQ(app.state.orders, large_before_copy);
    EXPECT_EQ(ids(app.session_orders.newest_first()), table_before);
    EXPECT_NE(app.session_orders.newest_first().front(), first_before) << "the table still shows the old orders";
    // The table's newest row must point into the new storage, at its last item, the one with the
    // largest time.
    EXPECT_EQ(app.session_orders.newest_first().front(), &app.state.orders.items().back());
    EXPECT_EQ(app.state.pending_orders["OTHER"].shared(), small_before.shared()) << "a small list is not copied";
}

}  // namespace
}  // namespace kelvaro::app
