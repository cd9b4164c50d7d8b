// Settling the orders that ended while the link was down: what the
// executions make of each known working order, how executions add up, the
// memory of known orders, and the reconnect against the TWS simulator.

#include "ibkr/order_settlement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "ibkr/connect.hpp"
#include "ibkr/loaders.hpp"
#include "ibkr/order_conversion.hpp"
#include "model/order_status.hpp"
#include "sim_session.hpp"

namespace kelvaro::ibkr {
namespace {

using namespace std::chrono_literals;

// A known limit order: BUY 100 AAPL at 10.5, last reported as `status`
// with `filled` of it done.
KnownOrder known_limit(int id, std::string status = "Submitted", double filled = 0) {
    // The report carries the order as placed: BUY 100 at limit 10.5. The status carries the last
    // fill state, with an average of 10.4 once something has filled and 0.0 before.
    tws::OpenOrder report{.order_id = id, .symbol = "AAPL", .action = "BUY", .total_quantity = 100,
                          .order_type = "LMT", .lmt_price = 10.5, .tif = "DAY", .account = "DU1", .status = status};
    tws::OrderStatus last{.order_id = id, .status = std::move(status), .filled = filled, .remaining = 100 - filled,
                          .avg_fill_price = filled > 0 ? std::optional(10.4) : std::optional(0.0)};
    return KnownOrder{.report = std::move(report), .status = std::move(last)};
}

// Every execution is a BOT of AAPL in DU1 under req_id 7. cum_qty and avg are TWS's running
// totals; they stay nullopt when a test wants the executions added up instead.
tws::ExecutionData execution(int order_id, std::string exec_id, double shares, double price,
                             std::optional<double> cum_qty = std::nullopt, std::optional<double> avg = std::nullopt) {
    return tws::ExecutionData{.req_id = 7, .order_id = order_id, .symbol = "AAPL", .exec_id = std::move(exec_id),
                              .account = "DU1", .side = "BOT", .shares = shares, .price = price,
                              .cum_qty = cum_qty, .avg_price = avg};
}

// Each case passes one known order to settle_missing with no open ids, so it is always missing,
// and converts the result with order_from_ibkr. An execution of 100 at 10.46 covers the whole 100,
// giving FILLED. 40 of 100 leaves 60 and CANCELLED, and 70 executed beyond a last report of 10
// gives filled 70 and remaining 30. With no execution the order is UNKNOWN with its last report's
// 10 at 10.4. With executions not read, even a full execution is ignored and the last report's
// zero fill stays.
TEST(SettleMissing, EachMissingOrderEndsAsItsExecutionsSay) {
    struct Case {
        const char* name;
        KnownOrder order;
        std::optional<ExecutedPart> executed;  // nullopt: no execution of the order
        bool executions_read;
        std::string status;
        std::optional<double> filled;
        std::optional<double> remaining;
        std::optional<double> average;
    };
    const std::vector<Case> cases = {
        {"filled in full", known_limit(1), ExecutedPart{100, 10.46}, true, "FILLED", 100, 0, 10.46},
        {"filled in part", known_limit(2, "Submitted", 40), ExecutedPart{40, 10.4}, true, "CANCELLED", 40, 60, 10.4},
        {"a part beyond the last report", known_limit(3, "Submitted", 10), ExecutedPart{70, 10.45}, true, "CANCELLED",
         70, 30, 10.45},
        {"no execution", known_limit(4, "Submitted", 10), std::nullopt, true, "UNKNOWN", 10, 90, 10.4},
        {"executions not read", known_limit(5, "PreSubmitted"), ExecutedPart{100, 10.5}, false, "UNKNOWN", 0, 100,
         std::nullopt},
    };
    for (const Case& c : cases) {
        std::map<int, ExecutedPart> executed;
        if (c.executed) executed.emplace(c.order.report.order_id, *c.executed);
        // When executions_read is false, a null pointer is passed in place of the map.
        const auto settled = settle_missing({c.order}, {}, c.executions_read ? &executed : nullptr);
        ASSERT_EQ(settled.size(), 1u) << c.name;
        ASSERT_TRUE(settled[0].status) << c.name;
        const model::Order order = order_from_ibkr(settled[0].report, &*settled[0].status);
        EXPECT_EQ(order.status, c.status) << c.name;
        EXPECT_EQ(order.filledQuantity, c.filled) << c.name;
        EXPECT_EQ(order.remainingQuantity, c.remaining) << c.name;
        EXPECT_EQ(order.averagePrice, c.average) << c.name;
        // The order itself is kept as it was known.
        EXPECT_EQ(order.instrument, "AAPL") << c.name;
        EXPECT_EQ(order.quantity, 100) << c.name;
        EXPECT_EQ(order.limitPrice, 10.5) << c.name;
        EXPECT_EQ(order.type, "LIMIT") << c.name;
    }
}

// Ids in the second argument are orders still open at TWS; they are never settled, even with a
// full execution on hand. With 1 and 2 open nothing comes back, and with only 1 open just order 2
// is settled.
TEST(SettleMissing, OpenOrdersAreLeftAlone) {
    const std::map<int, ExecutedPart> executed{{1, ExecutedPart{100, 10.5}}};
    const auto settled = settle_missing({known_limit(1), known_limit(2)}, {1, 2}, &executed);
    EXPECT_TRUE(settled.empty());
    const auto one = settle_missing({known_limit(1), known_limit(2)}, {1}, &executed);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].report.order_id, 2);
}

// Order 1 carries running totals, so 100 at 10.46 is taken even though it is listed before the 40
// at 10.4. Order 2 has none, so its executions are summed with e3 counted once: 30 + 10 = 40
// shares at (30 × 20 + 10 × 24) / 40 = 21. That average is computed, hence the DOUBLE_EQ.
TEST(ExecutedParts, RunningTotalsWinElseExecutionsAddUpAndRepeatsCountOnce) {
    const auto parts = executed_parts({
        // Order 1: TWS's running totals, the later execution listed first.
        execution(1, "e2", 60, 10.5, 100, 10.46),
        execution(1, "e1", 40, 10.4, 40, 10.4),
        // Order 2: no running totals; e3 listed twice.
        execution(2, "e3", 30, 20.0),
        execution(2, "e3", 30, 20.0),
        execution(2, "e4", 10, 24.0),
    });
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts.at(1).quantity, 100);
    EXPECT_EQ(parts.at(1).average_price, 10.46);
    EXPECT_EQ(parts.at(2).quantity, 40);
    EXPECT_DOUBLE_EQ(parts.at(2).average_price.value_or(0), 21.0);
}

// read_executions keeps executions only up to the end of its own request 7. The one with req_id -1
// is dropped, the end of request 6 does not stop the read, and e3 after ExecutionDataEnd{7} is
// never read.
TEST(ReadExecutions, OwnAnswerUpToItsEndAnErrorOrALostConnectionFails) {
    auto answer_of = [](std::vector<tws::IncomingMessage> messages, bool lost) {
        auto answer = std::make_unique<tws::Subscription>();
        for (auto& message : messages) answer->push(std::move(message));
        if (lost) answer->close(model::Error::io("connection reset"));
        return answer;
    };
    tws::ExecutionData unsolicited = execution(9, "e9", 1, 1);
    unsolicited.req_id = -1;
    auto complete = answer_of({unsolicited, execution(1, "e1", 40, 10.4), tws::ExecutionDataEnd{6},
                               execution(2, "e2", 5, 1), tws::ExecutionDataEnd{7}, execution(3, "e3", 1, 1)},
                              false);
    const auto read = read_executions(*complete, 7);
    ASSERT_TRUE(read) << read.error().render();
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0].order_id, 1);
    EXPECT_EQ((*read)[1].order_id, 2);

    auto refused = answer_of({tws::ErrorNotice{.id = 7, .code = 321, .message = "bad filter"}}, false);
    // Here a TWS error reply is rendered under an IO error.
    EXPECT_EQ(read_executions(*refused, 7).error().render(), "IO error: TWS error 321: bad filter");
    auto lost = answer_of({execution(1, "e1", 40, 10.4)}, true);
    // An execution read before the close does not make the answer complete.
    EXPECT_FALSE(read_executions(*lost, 7));
}

// Order 3's status is noted before its report, yet 3 still counts as working. 2 ended as Filled,
// and 4 never got a report, so only 1 and 3 are listed. note_placed leaves 1's reported quantity
// of 100 in place.
TEST(KnownOrders, WorkingMeansReportedAndNotFinal) {
    KnownOrders known;
    known.note(tws::OrderStatus{.order_id = 3, .status = "Submitted"});  // before its report
    known.note(known_limit(1).report);
    known.note(known_limit(2).report);
    known.note(tws::OrderStatus{.order_id = 2, .status = "Filled"});
    known.note(known_limit(3, "PreSubmitted").report);
    known.note(tws::OrderStatus{.order_id = 4, .status = "Submitted"});  // never reported
    // A placement never replaces what TWS reported.
    tws::OpenOrder placed = known_limit(1).report;
    placed.status = "PendingSubmit";
    placed.total_quantity = 5;
    known.note_placed(placed);

    const auto working = known.working();
    ASSERT_EQ(working.size(), 2u);
    EXPECT_EQ(working[0].report.order_id, 1);
    EXPECT_EQ(working[0].report.total_quantity, 100);
    EXPECT_EQ(working[1].report.order_id, 3);
    EXPECT_EQ(current_status(working[1]), "WORKING");
    // ended() turns true only once end() has been called.
    EXPECT_FALSE(known.ended());
    known.end();
    EXPECT_TRUE(known.ended());
}

// The reconnect of a run against the simulator, as the front end does it:
// the same connector connects again after the link was lost, and the old
// session is disconnected only once the new one is there.
class IbkrReconnect : public ::testing::Test {
protected:
    // Connects with the shared connector. A failure is recorded and an empty session returned, so
    // the test's own ASSERT on the handle stops it. Every handle is kept for TearDown.
    model::BrokerSession connect_session() {
        auto session = connector(ibkr_test::config_for(sim), {});
        if (!session) {
            ADD_FAILURE() << session.error().render();
            return {};
        }
        handles.push_back(session->handle);
        return std::move(*session);
    }

    // Places a DAY limit of AAPL in the handle's current account. The order id is parsed from the
    // reply text, from its sixth character up to " submitted"; -1 means placing or parsing failed.
    int place_limit(const model::BrokerHandle& handle, const std::string& side, double quantity, double price) {
        const auto& ibkr_handle = dynamic_cast<const IbkrHandle&>(handle);
        auto placed = handle.place_order(model::KeyContext{ibkr_handle.current_account()}, "AAPL", side, quantity,
                                         "LIMIT", price, std::nullopt, "DAY", std::nullopt, std::nullopt);
        EXPECT_TRUE(placed) << placed.error().render();
        return placed ? parse_order_id(placed->substr(6, placed->find(" submitted") - 6)).value_or(-1) : -1;
    }

    // The status the simulator holds for this id, or an empty string when it has no such order.
    std::string sim_status(int id) {
        const nlohmann::json answer = sim.control({{"cmd", "orders"}});
        for (const auto& order : answer["orders"])
            if (order["orderId"] == id) return order["status"];
        return "";
    }

    // Polls up to 200 times at 10 ms apart until every order is Submitted at the simulator. On
    // timeout it records each order's status as a failure.
    bool all_working(const std::vector<int>& ids) {
        for (int i = 0; i < 200; ++i) {
            if (std::ranges::all_of(ids, [&](int id) { return sim_status(id) == "Submitted"; })) return true;
            std::this_thread::sleep_for(10ms);
        }
        for (int id : ids) ADD_FAILURE() << "order " << id << " is \"" << sim_status(id) << "\" at the simulator";
        return false;
    }

    // Counts received frames by message id; an empty frame has no id, so it is skipped.
    std::size_t frames_with_id(const std::string& message_id) {
        std::size_t count = 0;
        for (const auto& frame : sim.frames())
            if (!frame.empty() && frame[0] == message_id) ++count;
        return count;
    }

    // Looks the order up by its id as text in a session's state; returns null when the state does
    // not hold it.
    static const model::Order* find(const model::AppState& state, int id) {
        for (const model::Order& order : state.orders)
            if (order.orderId == std::to_string(id)) return &order;
        return nullptr;
    }

    // The first session's streams end with its connection; their polling
    // thread is joined at the end of the test whatever happened.
    void TearDown() override {
        // Every handle is disconnected, results dropped, and then the polling thread is joined if
        // a test started one.
        for (const auto& handle : handles) (void)handle->disconnect();
        if (polling.joinable()) polling.join();
    }

    // Started with --manual-fills, while the tests fill and cancel orders themselves through fill
    // and cancel commands.
    ibkr_test::TwsSim sim{{"--manual-fills"}};
    // A single connector serves every session of a test, as the reconnects require.
    IbkrConnector connector{ibkr_test::fast_timings()};
    std::vector<std::shared_ptr<const model::BrokerHandle>> handles;
    std::thread polling;
};

// Four orders are working when the link drops. While it is down, one fills at 99.5, one fills 4
// and is then cancelled, one is cancelled, and one stays open. The second connect settles them
// with a single executions request: FILLED 10 at 99.5, CANCELLED with 4 at 101.0, UNKNOWN with 0
// for the order that had no executions, and WORKING. Nothing is placed or cancelled again.
TEST_F(IbkrReconnect, OrdersThatEndedDuringTheOutageShowTheirEndAndNothingIsSentTwice) {
    model::BrokerSession first = connect_session();
    ASSERT_TRUE(first.handle);
    auto started = std::move(*first.streamer).start();
    ASSERT_TRUE(started) << started.error().render();
    polling = std::move(started->thread);
    ibkr_test::EventLog events(std::move(started->events));
    const int filled = place_limit(*first.handle, "BUY", 10, 100.0);
    const int part_cancelled = place_limit(*first.handle, "BUY", 10, 101.0);
    const int cancelled = place_limit(*first.handle, "SELL", 10, 200.0);
    const int still_open = place_limit(*first.handle, "SELL", 10, 201.0);
    ASSERT_TRUE(all_working({filled, part_cancelled, cancelled, still_open}));
    // The order stream reports them working, as the screen shows them.
    std::set<std::string> working;
    ASSERT_TRUE(events.wait_for(ibkr_test::is<model::event::Orders>([&](const model::event::Orders& e) {
        for (const model::Order& order : e.orders)
            if (order.status == "WORKING") working.insert(order.orderId.value_or(""));
        return working.size() == 4;
    })));
    EXPECT_EQ(frames_with_id("7"), 0u) << "nothing to settle at the first connect";

    sim.control({{"cmd", "drop"}});
    // The first session's streams must have ended before its polling thread is joined here.
    ASSERT_TRUE(events.wait_until_disconnected(5s)) << "the first session's streams outlived the connection";
    polling.join();
    sim.control({{"cmd", "fill"}, {"orderId", filled}, {"price", 99.5}});
    sim.control({{"cmd", "fill"}, {"orderId", part_cancelled}, {"quantity", 4}});
    sim.control({{"cmd", "cancel"}, {"orderId", part_cancelled}});
    sim.control({{"cmd", "cancel"}, {"orderId", cancelled}});

    // The second session connects before the first is disconnected, as the front end does it.
    model::BrokerSession second = connect_session();
    (void)first.handle->disconnect();
    ASSERT_TRUE(second.handle);
    struct Expected {
        int id;
        std::string status;
        std::optional<double> filled_quantity;
        std::optional<double> average_price;
    };
    for (const Expected& e : std::vector<Expected>{{filled, "FILLED", 10, 99.5},
                                                   {part_cancelled, "CANCELLED", 4, 101.0},
                                                   {cancelled, std::string(model::kOrderStatusUnknown), 0, std::nullopt},
                                                   {still_open, "WORKING", std::nullopt, std::nullopt}}) {
        const model::Order* order = find(second.state, e.id);
        ASSERT_NE(order, nullptr) << e.id;
        EXPECT_EQ(order->status, e.status) << e.id;
        EXPECT_EQ(order->filledQuantity, e.filled_quantity) << e.id;
        EXPECT_EQ(order->averagePrice, e.average_price) << e.id;
        EXPECT_EQ(order->quantity, 10) << e.id;
        EXPECT_EQ(order->instrument, "AAPL") << e.id;
    }
    EXPECT_EQ(frames_with_id("3"), 4u) << "an order was sent again";
    EXPECT_EQ(frames_with_id("4"), 0u) << "a cancel was sent";
    EXPECT_EQ(frames_with_id("7"), 1u) << "the executions are asked for once";

    // The settled orders are final now; the unknown one is looked at again
    // at the next reconnect.
    sim.control({{"cmd", "drop"}});
    model::BrokerSession third = connect_session();
    ASSERT_TRUE(third.handle);
    (void)second.handle->disconnect();
    // The filled order, final now, is not carried into the third session, while the UNKNOWN one
    // is. Its settlement takes a second executions request.
    EXPECT_EQ(find(third.state, filled), nullptr);
    ASSERT_NE(find(third.state, cancelled), nullptr);
    EXPECT_EQ(find(third.state, cancelled)->status, std::string(model::kOrderStatusUnknown));
    EXPECT_EQ(frames_with_id("7"), 2u);
    (void)third.handle->disconnect();
}

// An order of another account than the one the reconnect opens (the trader
// had switched) that ended during the outage: the screen's state holds only
// the current account's orders, so the settled order comes as the new
// stream's first event under its own account, and the journal records its end.
TEST_F(IbkrReconnect, AnOrderOfAnotherAccountThatEndedDuringTheOutageComesAsAnEvent) {
    // Placed after the switch, the order belongs to U7654321. The reconnect opens DU1234567, so
    // the order is absent from the state and arrives only as an Orders event of U7654321 once the
    // streamer starts.
    model::BrokerSession first = connect_session();
    ASSERT_TRUE(first.handle);
    ASSERT_TRUE(first.handle->switch_account("U7654321"));
    const int id = place_limit(*first.handle, "BUY", 10, 100.0);
    ASSERT_TRUE(all_working({id}));
    sim.control({{"cmd", "drop"}});
    sim.control({{"cmd", "fill"}, {"orderId", id}, {"price", 99.5}});

    model::BrokerSession second = connect_session();
    (void)first.handle->disconnect();
    ASSERT_TRUE(second.handle);
    EXPECT_EQ(second.state.current_account_id(), "DU1234567");
    EXPECT_EQ(find(second.state, id), nullptr) << "another account's order is not on this account's screen";
    auto started = std::move(*second.streamer).start();
    ASSERT_TRUE(started) << started.error().render();
    polling = std::move(started->thread);
    ibkr_test::EventLog events(std::move(started->events));
    const auto settled = events.wait_for(ibkr_test::is<model::event::Orders>([&](const model::event::Orders& e) {
        return e.account_id == "U7654321" && std::ranges::any_of(e.orders, [&](const model::Order& order) {
                   return order.orderId == std::to_string(id) && order.status == "FILLED";
               });
    }), 2s);
    EXPECT_TRUE(settled) << "the settled order of U7654321 never reached the event stream";
    (void)second.handle->disconnect();
}

// After a deliberate disconnect the next session carries no known orders: the cancelled order is
// not in its state, and no executions request is sent.
TEST_F(IbkrReconnect, ADisconnectOnPurposePassesNoOrdersOn) {
    model::BrokerSession first = connect_session();
    ASSERT_TRUE(first.handle);
    const int id = place_limit(*first.handle, "BUY", 10, 100.0);
    ASSERT_TRUE(all_working({id}));
    (void)first.handle->disconnect();
    sim.control({{"cmd", "cancel"}, {"orderId", id}});

    model::BrokerSession next = connect_session();
    ASSERT_TRUE(next.handle);
    EXPECT_EQ(find(next.state, id), nullptr);
    EXPECT_EQ(frames_with_id("7"), 0u);
    (void)next.handle->disconnect();
}

}  // namespace
}  // namespace kelvaro::ibkr
