// The edges of a session: what a disconnect, a quit or a reconnect does with
// the broker worker's jobs and answers and with the events still in the
// channel, the worker while no session runs, and a terminal that goes away.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <thread>

#include "app/frame_steps.hpp"
#include "app/main_keys.hpp"
#include "app/main_loop.hpp"
#include "app/session/broker_worker.hpp"
#include "app/session/connection.hpp"
#include "journal/order_logger.hpp"
#include "scripted_broker.hpp"
#include "scripted_terminal.hpp"
#include "ui/terminal_input.hpp"

namespace kelvaro::app {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using ::testing::Return;
using model::event::LinkState;
using model::event::LinkStatus;

// Runs the loop's steps until `done` or two seconds have passed.
template <class Done>
bool frames_until(App& app, Done done) {
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (!done() && std::chrono::steady_clock::now() < until) {
        prepare_frame(app);
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

bool logged(const App& app, std::string_view text) {
    const auto& entries = app.messages.entries();
    return std::ranges::any_of(entries, [&](const LogEntry& entry) { return entry.text == text; });
}

std::string log_text(const App& app) {
    std::string text;
    for (const LogEntry& entry : app.messages.entries()) text += entry.text + "\n";
    return text;
}

// A broker call that hangs until the test releases it. Shared with the
// worker thread, so it outlives the test body.
struct Gate {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> entered{false};
    std::atomic<bool> left{false};

    void hang() {
        entered = true;
        released.wait();
        left = true;
    }
    void open() {
        if (!left) release.set_value();
    }
    // Lets a hung call return before the objects it uses go.
    void open_and_wait() {
        if (left) return;
        release.set_value();
        for (int i = 0; i < 2000 && !left; ++i) std::this_thread::sleep_for(1ms);
    }
};

constexpr std::string_view kBuy = "Buy AAPL ×1 @ 10.10";

// A session of the scripted broker, connected through the connect thread,
// with the worker's thread running and a buy hotkey on AAPL.
class SessionEdges : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(app.worker.start_thread());
        app.config.tui.repeat_guard_ms = 0;
        app.config.hotkeys = {{"Shift+!", "limit_buy", 1.0, std::nullopt}};
        first.initial_state.accounts = {account("A1", true)};
        first.initial_state.current_account = account("A1", true);
        first.initial_state.positions = {position("MSFT", 10.0, "P1")};
        first.initial_state.quotes["AAPL"] = quote("AAPL", 10.00, 10.10, 10.05);
        ON_CALL(*first.broker, subscribe_quotes).WillByDefault(Return(model::Result<void>{}));
        app.connectors[config::BrokerType::DxTrade] = first.function();
        start_connect(app);
        wait_for_connect(app);
        ASSERT_TRUE(app.connected());
        prepare_frame(app);
        app.active_symbol = "AAPL";
        // The connect's own calls are done before a test sets its expectations.
        ASSERT_TRUE(frames_until(app, [&] { return app.worker.busy() == 0; }));
    }
    void TearDown() override {
        gate->open_and_wait();
        app.worker.stop(2s);
    }

    // The buy key, whose order hangs at the gate until the test opens it.
    void buy_that_hangs() {
        EXPECT_CALL(*first.broker, place_order).WillOnce([gate = gate](auto&&...) -> model::Result<std::string> {
            gate->hang();
            return std::string(R"({"orderId":9,"status":"WORKING"})");
        });
        normal_key(app, ch(U'!', ui::Shift));
        ASSERT_TRUE(frames_until(app, [&] { return gate->entered.load(); }));
    }

    // Selects the MSFT position and closes it: queued behind the hung order
    // (a close of AAPL would wait for the AAPL order instead).
    void close_position_queued() {
        // Highlighted without making MSFT the active symbol (which would queue its subscriptions too).
        app.focus = Focus::Positions;
        app.positions_table.selected = 0;
        app.selected_position = "P1";
        normal_key(app, ch(U'x'));
        ASSERT_TRUE(app.status_message.ends_with("→ sending…")) << app.status_message;
        ASSERT_EQ(app.worker.busy(), 2u);
    }

    // The link is lost and the next attempt connects `next`.
    void reconnect_to(const ScriptedConnection& next) {
        (void)first.events->send(LinkState{LinkStatus::Lost, "reset", 0});
        prepare_frame(app);
        ASSERT_TRUE(app.reconnect.active);
        app.connectors[config::BrokerType::DxTrade] = next.function();
        app.reconnect.next_at = std::chrono::steady_clock::now();
        prepare_frame(app);
        wait_for_connect(app);
        prepare_frame(app);
        ASSERT_FALSE(app.reconnect.active);
        ASSERT_TRUE(app.connected());
    }

    TempHome home;
    ThreadsEnd threads_end;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    ScriptedConnection first;
    App app;
};

using SessionEnd = SessionEdges;

TEST_F(SessionEnd, AnOrderAnsweredDuringTheDisconnectWaitIsShownAndTheQueuedJobsAreNamed) {
    // Expectations are set before the worker's thread calls the broker.
    EXPECT_CALL(*first.broker, close_position).Times(0);
    EXPECT_CALL(*first.broker, disconnect()).Times(1);
    buy_that_hangs();
    close_position_queued();
    // The order is answered while the disconnect waits for it.
    std::thread answer([gate = gate] {
        std::this_thread::sleep_for(100ms);
        gate->open();
    });
    do_disconnect(app);
    answer.join();

    EXPECT_TRUE(logged(app, fmt::format("{} answer: {}", kBuy, R"({"orderId":9,"status":"WORKING"})")))
        << log_text(app);
    EXPECT_TRUE(logged(app, fmt::format("{} → order 9 WORKING", kBuy))) << log_text(app);
    EXPECT_TRUE(logged(app, "Closing MSFT SELL ×10 not sent: the session ended")) << log_text(app);
    EXPECT_EQ(app.status_message, "Disconnected");
}

TEST_F(SessionEnd, EventsStillInTheChannelReachTheJournalBeforeItCloses) {
    auto [journal_tx, journal_rx] = model::make_channel<journal::LogEvent>();
    app.order_logger.emplace(journal::OrderLogger(std::move(journal_tx)));
    ASSERT_TRUE(first.events->send(
        model::event::Orders{"A1", model::OrderList({order("o7", "AAPL", "FILLED", "2024-01-01T10:00:00Z")})}));
    EXPECT_CALL(*first.broker, disconnect()).Times(1);
    do_disconnect(app);

    auto sent = journal_rx.try_recv();
    ASSERT_TRUE(sent) << "the order update in the channel was dropped";
    const auto* orders = std::get_if<journal::LogEvent::Orders>(&sent->payload);
    ASSERT_NE(orders, nullptr);
    EXPECT_EQ(orders->account_id, "A1");
    ASSERT_EQ(orders->orders.size(), 1u);
    EXPECT_EQ(orders->orders.front().orderChainId, "o7");
    auto shutdown = journal_rx.try_recv();
    ASSERT_TRUE(shutdown);
    EXPECT_TRUE(std::holds_alternative<journal::LogEvent::Shutdown>(shutdown->payload));
}

using SessionChange = SessionEdges;

TEST_F(SessionChange, ARefreshOfTheLostSessionNeverOverwritesTheNewOne) {
    EXPECT_CALL(*first.broker, provides_snapshots()).WillRepeatedly(Return(true));
    EXPECT_CALL(*first.broker, get_positions()).WillOnce([gate = gate]() -> model::Result<std::vector<model::Position>> {
        gate->hang();
        return std::vector<model::Position>{position("OLD", 1.0, "P9")};
    });
    EXPECT_CALL(*first.broker, get_orders()).WillOnce(Return(std::vector<model::Order>{}));
    normal_key(app, ch(U'r'));
    ASSERT_TRUE(frames_until(app, [&] { return gate->entered.load(); }));

    ScriptedConnection second;
    second.initial_state.accounts = {account("A1", true)};
    second.initial_state.current_account = account("A1", true);
    second.initial_state.positions = {position("NEW", 2.0, "P2")};
    second.initial_state.orders = {order("n1", "NEW", "WORKING", "2024-01-01T11:00:00Z")};
    ON_CALL(*second.broker, subscribe_quotes).WillByDefault(Return(model::Result<void>{}));
    reconnect_to(second);
    const std::uint64_t session = app.session;

    gate->open();
    ASSERT_TRUE(frames_until(app, [&] { return gate->left.load() && app.worker.busy() == 0; }));
    prepare_frame(app);
    ASSERT_EQ(app.state.positions.size(), 1u);
    EXPECT_EQ(app.state.positions.front().symbol, "NEW");
    ASSERT_EQ(app.state.orders.size(), 1u) << "the new session's orders were cleared";
    EXPECT_EQ(app.state.orders.front().orderChainId, "n1");
    EXPECT_EQ(app.session, session);
    EXPECT_TRUE(logged(app, "Earlier session: Refreshed")) << log_text(app);
}

TEST_F(SessionChange, AnOrderAnswerOfTheLostSessionIsShownButTouchesNothingOfTheNewOne) {
    // Expectations are set before the worker's thread calls the brokers.
    EXPECT_CALL(*first.broker, close_position).Times(0);
    ScriptedConnection second;
    second.initial_state = first.initial_state;
    ON_CALL(*second.broker, subscribe_quotes).WillByDefault(Return(model::Result<void>{}));
    EXPECT_CALL(*second.broker, place_order).WillOnce([](auto&&...) -> model::Result<std::string> {
        return std::string(R"({"orderId":10,"status":"WORKING"})");
    });
    buy_that_hangs();
    close_position_queued();

    reconnect_to(second);
    EXPECT_TRUE(logged(app, "Closing MSFT SELL ×10 not sent: the session ended")) << log_text(app);

    // The new session sends its own order for the symbol while the old one hangs.
    normal_key(app, ch(U'!', ui::Shift));
    ASSERT_TRUE(frames_until(app, [&] { return app.status_message == fmt::format("{} → order 10 WORKING", kBuy); }))
        << "a call left hanging in the lost session holds up the new one: " << app.status_message;

    app.orders_in_flight["AAPL"] = 1;  // stands for another order of the new session, still unanswered
    gate->open();
    ASSERT_TRUE(frames_until(app, [&] { return app.worker.busy() == 0 && gate->left.load(); }));
    prepare_frame(app);
    EXPECT_EQ(app.status_message, fmt::format("Earlier session: {} → order 9 WORKING", kBuy));
    EXPECT_TRUE(logged(app, fmt::format("Earlier session: {} answer: {}", kBuy, R"({"orderId":9,"status":"WORKING"})")))
        << log_text(app);
    EXPECT_EQ(app.orders_in_flight.count("AAPL"), 1u) << "the old answer ended the new session's pending order";
}

// With no session, the worker's thread still runs: the credential store
// (read when the settings open) never blocks the screen.
TEST(IdleWorker, RunsOffTheScreenThreadBeforeAnyConnect) {
    App app;
    app.threaded_broker_calls = true;
    ScriptedTerminal terminal;
    std::promise<std::thread::id> ran_on;
    std::future<std::thread::id> ran = ran_on.get_future();
    int turn = 0;
    terminal.after_script = [&]() -> ScriptedTerminal::PollAnswer {
        if (turn++ == 0) {
            app.worker.submit("Read the stored credentials", [&ran_on]() -> BrokerWorker::Completion {
                ran_on.set_value(std::this_thread::get_id());
                return {};
            }, app);
        }
        if (ran.wait_for(2s) != std::future_status::ready) return std::optional<ui::KeyEvent>();
        return std::optional(ch(U'q'));
    };
    ASSERT_TRUE(run_tui(app, terminal));
    ASSERT_EQ(ran.wait_for(0s), std::future_status::ready);
    EXPECT_NE(ran.get(), std::this_thread::get_id());
}

// A terminal that goes away quits like SIGHUP: the broker is disconnected
// (and the journal written) before the process ends by that signal.
TEST(LostTerminalDeathTest, QuitsTheSessionAndEndsByHangUp) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto lose_the_terminal = [] {
        ConnectedApp fixture;
        ON_CALL(*fixture.broker, disconnect()).WillByDefault([] {
            std::fputs("broker disconnected\n", stderr);
            return model::Result<void>{};
        });
        ScriptedTerminal terminal;
        terminal.polls = {std::optional<ui::KeyEvent>(), std::unexpected(ui::terminal_gone_error())};
        (void)run_tui(fixture.app, terminal);
    };
    EXPECT_EXIT(lose_the_terminal(), ::testing::KilledBySignal(SIGHUP), "broker disconnected");
}

}  // namespace
}  // namespace kelvaro::app
