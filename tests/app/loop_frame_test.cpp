// The per-turn steps before drawing: events journalled then applied, the
// session order map, selection clamping, the active symbol, today's range.

#include <gtest/gtest.h>

#include <date/date.h>
#include <sqlite3.h>

#include "app/frame_steps.hpp"
#include "app/orders/trading_day.hpp"
#include "app/trading/selection.hpp"
#include "journal/order_logger.hpp"
#include "journal/sqlite_db.hpp"
#include "scripted_broker.hpp"

namespace kelvaro::app {
namespace {

using namespace testing;
using ::testing::ElementsAre;
using ::testing::Return;

class Events : public ::testing::Test {
protected:
    void SetUp() override {
        // The App reads broker events from a channel whose sender the test keeps. It logs to a
        // journal channel whose receiver the test keeps. No broker or thread is involved.
        auto [sender, receiver] = model::make_channel<model::BrokerEvent>();
        // `stream` is optional so a test can reset it, dropping the only sender and closing the
        // channel.
        stream.emplace(std::move(sender));
        app.event_rx.emplace(std::move(receiver));
        app.state.accounts = {account("A1", true), account("B2", true)};
        app.state.current_account = account("A1", true);
        // `journal` is a member initialised at construction, before `SetUp` runs, so its sender is
        // ready to hand to the `OrderLogger` here.
        app.order_logger.emplace(journal::OrderLogger(std::move(journal.first)));
    }
    // An ASSERT inside a void helper ends only the helper. A failed send means the App's receiver
    // is gone.
    void push(model::BrokerEvent event) { ASSERT_TRUE(stream->send(std::move(event))); }

    App app;
    std::optional<model::Sender<model::BrokerEvent>> stream;
    std::pair<model::Sender<journal::LogEvent>, model::Receiver<journal::LogEvent>> journal = model::make_channel<journal::LogEvent>();
};

TEST_F(Events, OrdersAreJournalledWholeBeforeTheStateTakesThem) {
    push(model::event::Orders{"A1", {order("o1", "AAPL", "WORKING", "t1")}});
    push(model::event::Orders{"B2", {order("o2", "MSFT", "WORKING", "t2")}});  // another account: dropped by apply
    push(model::event::Quote{quote("AAPL", 1.0, 2.0, std::nullopt)});
    push(model::event::Orders{"A1", {order("o3", "AAPL", "FILLED", "t3")}});
    drain_events(app);

    std::vector<std::pair<std::string, std::string>> logged;
    // Each journal event holds one Orders list. Flattening them gives (account, chain id) pairs in
    // sending order, with B2 included although apply drops it.
    while (auto event = journal.second.try_recv()) {
        const auto& orders = std::get<journal::LogEvent::Orders>(event->payload);
        for (const model::Order& o : orders.orders) logged.emplace_back(orders.account_id, *o.orderChainId);
    }
    EXPECT_THAT(logged, ElementsAre(std::pair{std::string("A1"), std::string("o1")},
                                    std::pair{std::string("B2"), std::string("o2")},
                                    std::pair{std::string("A1"), std::string("o3")}));
    ASSERT_EQ(app.state.orders.size(), 1u);  // applied in arrival order: the last list for A1
    EXPECT_EQ(app.state.orders[0].orderChainId, "o3");
    // The Quote sent between the order lists is applied as well.
    EXPECT_TRUE(app.state.quotes.contains("AAPL"));
}

// The events before the end are applied; the picture stays, marked as lost.
TEST_F(Events, AClosedStreamKeepsThePictureAndMarksTheLinkLost) {
    app.handle = std::make_shared<Broker>();
    push(model::event::Positions{"A1", {position("AAPL", 1.0)}});
    // Resetting drops the only sender, so the channel ends after the queued Positions event.
    stream.reset();
    drain_events(app);
    // A second drain, after `event_rx` has been dropped, must leave the picture and the lost-link
    // status unchanged.
    drain_events(app);
    EXPECT_EQ(app.state.positions.size(), 1u);
    EXPECT_EQ(app.link.status, model::event::LinkStatus::Lost);
    EXPECT_EQ(app.status_message,
              "Link lost: the broker's stream ended — reconnecting (d stops, c retries now)");
    EXPECT_FALSE(app.event_rx);
}

// Reads (account_id, order_chain_id) rows of the journal until `count` are
// there or ten seconds have passed.
std::vector<std::pair<std::string, std::string>> journal_rows(const std::filesystem::path& path, std::size_t count) {
    std::vector<std::pair<std::string, std::string>> rows;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (rows.size() < count && std::chrono::steady_clock::now() < deadline) {
        rows.clear();
        // Each try opens the file read-only afresh and rereads every row, so a try that cannot
        // open the file or sees too few rows is simply repeated.
        if (auto db = journal::Database::open(path, SQLITE_OPEN_READONLY)) {
            if (auto select = db->prepare("SELECT account_id, order_chain_id FROM orders ORDER BY id")) {
                while (select->step() == journal::StepResult::Row) {
                    // A NULL column is read as an empty string.
                    rows.emplace_back(select->column_text(0).value_or(""), select->column_text(1).value_or(""));
                }
            }
        }
        // The loop sleeps 5 ms between tries. At the deadline the rows found so far are returned,
        // and the caller's comparison shows the shortfall.
        if (rows.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return rows;
}

// A session connected to the scripted broker with the one account A1; the
// journal writes below the temporary home.
class ConnectedToA1 : public ::testing::Test {
protected:
    void SetUp() override {
        connection.initial_state.accounts = {account("A1", true)};
        connection.initial_state.current_account = account("A1", true);
        app.connectors[config::BrokerType::DxTrade] = connection.function();
        start_connect(app);
        wait_for_connect(app);
        // The fixture fails unless the scripted connect has ended connected by the time
        // `wait_for_connect` returns.
        ASSERT_TRUE(app.connected());
    }

    // `home` and `threads_end` are built before `connection` and `app` and are destroyed after
    // them.
    TempHome home;
    ThreadsEnd threads_end;
    ScriptedConnection connection;
    App app;
};

// Two names for the same connected fixture, so the tests are grouped by subject.
class Journal : public ConnectedToA1 {};
class SessionOrderEvents : public ConnectedToA1 {};

TEST_F(Journal, EverySessionWritesTheStreamsOrdersBelowHome) {
    // ZZ is not the session's account. The journal still records its order, while `session_orders`
    // keeps only A1's.
    ASSERT_TRUE(connection.events->send(model::event::Orders{"ZZ", {order("other", "MSFT", "WORKING", "t0")}}));
    ASSERT_TRUE(connection.events->send(model::event::Orders{"A1", {order("mine", "AAPL", "WORKING", "t1")}}));
    prepare_frame(app);
    EXPECT_EQ(app.session_orders.size(), 1u);
    // Disconnecting sends the logger its `Shutdown` before the database file is read.
    do_disconnect(app);

    const auto rows = journal_rows(home.path() / ".local/share/kelvaro/orders.db", 2);
    EXPECT_THAT(rows, ElementsAre(std::pair{std::string("ZZ"), std::string("other")},
                                  std::pair{std::string("A1"), std::string("mine")}));
}

// IBKR sends one order per Orders event; two of them in one frame must both
// reach the orders table, not only the last.
TEST_F(SessionOrderEvents, OneOrderEventsArrivingInOneFrameAllReachTheTable) {
    ASSERT_TRUE(connection.events->send(model::event::Orders{"A1", {order("11", "MSFT", "WORKING", "t1")}}));
    ASSERT_TRUE(connection.events->send(model::event::Orders{"A1", {order("12", "AAPL", "WORKING", "t2")}}));
    // One frame drains both events. `session_orders` must hold both chain ids, although each event
    // carries a list of one order.
    prepare_frame(app);
    EXPECT_TRUE(app.session_orders.contains("11"));
    EXPECT_TRUE(app.session_orders.contains("12"));
    do_disconnect(app);
}

TEST(SessionOrders, KeepsEveryKeyedOrderWithItsFirstSeenInstant) {
    App app;
    // `by_id` has no chain id, only orderId 77. `empty_chain` has an empty chain id and orderId
    // 88. The default `Order` has neither.
    model::Order by_id;
    by_id.orderId = "77";
    model::Order empty_chain = order("", "X", "WORKING", "t");
    empty_chain.orderId = "88";
    app.state.orders = {order("c1", "AAPL", "WORKING", "t1"), by_id, empty_chain, model::Order{}};
    app.sync_session_orders();
    // Only c1 and 77 are kept. The order with an empty chain id is not keyed by its orderId 88,
    // and the order with no ids is skipped.
    ASSERT_EQ(app.session_orders.size(), 2u);
    const auto first_seen = app.session_orders.at("c1").first_seen;

    // The 2 ms pause makes c2's first-seen instant later than c1's.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    app.state.orders = {order("c1", "AAPL", "FILLED", "t2"), order("c2", "MSFT", "WORKING", "t3")};
    app.sync_session_orders();
    ASSERT_EQ(app.session_orders.size(), 3u);  // "77" stays although the state no longer has it
    EXPECT_EQ(app.session_orders.at("c1").order->status, "FILLED");
    // Updating c1 replaces its order but keeps the instant it was first seen.
    EXPECT_EQ(app.session_orders.at("c1").first_seen, first_seen);
    EXPECT_GT(app.session_orders.at("c2").first_seen, first_seen);
    EXPECT_TRUE(app.session_orders.contains("77"));
}

// A highlight that points at a row no list has any more is dropped; one set
// on an existing row is kept on that row's order or position.
TEST(Selections, AHighlightOutsideItsListIsDropped) {
    App app;
    app.state.positions = {position("AAPL", 1.0, "P1"), position("MSFT", 1.0, "P2")};
    // Index 5 lies past the two positions, so `follow_selections` clears it.
    app.positions_table.selected = 5;
    follow_selections(app);
    EXPECT_FALSE(app.positions_table.selected);
    app.positions_table.selected = 1;
    follow_selections(app);
    // A kept highlight records the id of its position.
    EXPECT_EQ(app.selected_position, "P2");
    app.state.positions = {position("MSFT", 1.0, "P2")};
    // After P1 goes, the highlight follows P2 to its new index 0.
    follow_selections(app);
    EXPECT_EQ(app.positions_table.selected, 0u);
}

TEST(Selections, ThePickerIndexStaysOnAnAccount) {
    App app;
    app.picker_index = 5;
    follow_selections(app);
    EXPECT_EQ(app.picker_index, 5u);  // no accounts: unchanged
    app.state.accounts = {account("A", true), account("B", true)};
    follow_selections(app);
    // With two accounts, index 5 is pulled back to the last valid index, 1.
    EXPECT_EQ(app.picker_index, 1u);
}

// The active symbol moves only when the trader selects a row; a frame never
// changes it, whatever the lists do.
TEST(ActiveSymbol, FollowsTheTradersSelectionAndSubscribesOncePerChange) {
    DebugLogCapture log;
    ConnectedApp fixture;
    App& app = fixture.app;
    app.state.positions = {position("AAPL", 1.0), position("MSFT", 2.0)};
    fixture.add_order(order("old", "TSLA", "WORKING", "2025-01-01T09:00:00Z"));
    fixture.add_order(order("new", "NVDA", "WORKING", "2025-01-01T10:00:00Z"));

    prepare_frame(app);  // nothing selected
    EXPECT_FALSE(app.active_symbol);

    // The positions' symbols come with it: the positions table values them.
    EXPECT_CALL(*fixture.broker, subscribe_quotes(std::vector<std::string>{"MSFT", "AAPL"})).Times(1);
    // Row 1 of the positions is MSFT. The subscription lists the active symbol first, then the
    // other position symbols without repeating MSFT.
    select_row(app, 1);
    prepare_frame(app);
    EXPECT_EQ(app.active_symbol, "MSFT");
    app.state.positions = {position("AAPL", 1.0)};  // MSFT is gone from the list
    prepare_frame(app);
    EXPECT_EQ(app.active_symbol, "MSFT") << "a list change never moves the active symbol";

    app.focus = Focus::Orders;
    // After the positions change only AAPL is left, so the list is NVDA, the new active symbol,
    // then AAPL.
    EXPECT_CALL(*fixture.broker, subscribe_quotes(std::vector<std::string>{"NVDA", "AAPL"})).Times(1);
    select_row(app, 0);  // newest first
    // `select_row` sets the active symbol at once, without waiting for a frame.
    EXPECT_EQ(app.active_symbol, "NVDA");
    // Only the two changes are logged; the frames that left the symbol as it was add no lines.
    EXPECT_EQ(log.text(), "active symbol → MSFT\nactive symbol → NVDA\n");
}

TEST(ActiveSymbol, IsKeptUpToDateWhileDisconnected) {
    App app;
    app.state.positions = {position("AAPL", 1.0)};
    // No broker is attached here, yet selecting a row still sets the active symbol.
    select_row(app, 0);
    EXPECT_EQ(app.active_symbol, "AAPL");
}

std::int64_t epoch_ms(date::sys_days day, std::chrono::hours hours) {
    // Returns milliseconds since the epoch for a UTC day plus whole hours. For example, 2024-07-01
    // with 4 h gives that day's 04:00 UTC.
    return std::chrono::duration_cast<std::chrono::milliseconds>((day + hours).time_since_epoch()).count();
}

struct DayStartCase {
    const char* zone;
    date::sys_days day;
    std::chrono::hours at;
    std::optional<std::pair<date::sys_days, std::chrono::hours>> start;  // nullopt: now - 18 h
};

TEST(TodayRange, StartsAtTheLocalMidnightOrEighteenHoursBack) {
    using namespace date::literals;
    using std::chrono::hours;
    // New York in July is UTC-4, so at 15:00 UTC on 1 July the local day began at 04:00 UTC. At
    // 03:00 UTC it is still 30 June locally, so the start is 30 June 04:00 UTC. On 10 March 2024
    // the clocks spring forward at 02:00, after midnight, so midnight was still UTC-5, that is
    // 05:00 UTC. On 3 November they fall back at 02:00, so midnight was still UTC-4.
    const std::vector<DayStartCase> cases{
        {"America/New_York", 2024_y / 7 / 1, hours(15), std::pair{2024_y / 7 / 1, hours(4)}},
        {"America/New_York", 2024_y / 7 / 1, hours(3), std::pair{2024_y / 6 / 30, hours(4)}},
        {"America/New_York", 2024_y / 3 / 10, hours(12), std::pair{2024_y / 3 / 10, hours(5)}},
        {"America/New_York", 2024_y / 11 / 3, hours(12), std::pair{2024_y / 11 / 3, hours(4)}},
        {"America/Havana", 2023_y / 3 / 12, hours(12), std::nullopt},  // midnight skipped
        {"America/Havana", 2023_y / 11 / 5, hours(12), std::nullopt},  // midnight twice
        {"No/Such_Zone", 2024_y / 7 / 1, hours(15), std::nullopt},
    };
    for (const DayStartCase& c : cases) {
        const std::int64_t now = epoch_ms(c.day, c.at);
        // The fallback is 18 h × 3,600,000 ms = 64,800,000 ms before now, used for an unknown zone
        // or a local midnight that is skipped or repeated.
        const std::int64_t expected = c.start ? epoch_ms(c.start->first, c.start->second) : now - 64'800'000;
        EXPECT_EQ(local_day_start_ms(c.zone, now), expected) << c.zone << " at " << now;
    }
}

TEST(TodayRange, EndsNowInNewYork) {
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    // The range must end at a `now` taken between the two clock reads. It must start at New York's
    // local day start for that same instant.
    const auto [from, to] = today_order_range_ms();
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_GE(to, before);
    EXPECT_LE(to, after);
    EXPECT_EQ(from, local_day_start_ms("America/New_York", to));
    EXPECT_LT(from, to);
}

}  // namespace
}  // namespace kelvaro::app
