// The link health as the front end shows and uses it: the header badge and
// quote ages, refusing price actions on a link that is not live, the message
// log, and the reconnect cycle after a lost link.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/frame_steps.hpp"
#include "app/main_keys.hpp"
#include "app/main_loop.hpp"
#include "app/session/link_health.hpp"
#include "app/trading/order_entry.hpp"
#include "model/trace.hpp"
#include "render_fixture.hpp"
#include "scripted_broker.hpp"

namespace kelvaro::app {
namespace {

using namespace testing;
using model::event::LinkState;
using model::event::LinkStatus;
using render_test::look;
using render_test::Look;
using render_test::Screen;
using ::testing::_;
using ::testing::Return;
using Clock = std::chrono::steady_clock;

// Sets the link as a received state would, with since set `ago` in the past. The reconnect cycle
// is active only for Lost and Reconnecting, so rendering and keys see a consistent pair.
void set_link(App& app, LinkStatus status, Clock::duration ago = {}, int attempt = 0) {
    app.link.status = status;
    app.link.attempt = attempt;
    app.link.since = Clock::now() - ago;
    app.reconnect.active = status == LinkStatus::Lost || status == LinkStatus::Reconnecting;
}

// Only Live and Restored show the green " CONNECTED " badge. Stale shows its age (12 s gives "
// STALE 12s "), Reconnecting shows its attempt number, and Lost is red.
TEST(LinkBadge, GreenOnlyWhileLiveElseSaysWhatIsWrong) {
    struct Case {
        LinkStatus status;
        Clock::duration ago;
        int attempt;
        std::string badge;
        Look look;
    };
    const Look green{ui::Color::Black, ui::Color::Green, true};
    const Look yellow{ui::Color::Black, ui::Color::Yellow, true};
    const Look red{ui::Color::White, ui::Color::Red, true};
    const std::vector<Case> cases = {
        {LinkStatus::Live, {}, 0, " CONNECTED ", green},
        {LinkStatus::Restored, {}, 0, " CONNECTED ", green},
        {LinkStatus::Stale, std::chrono::seconds(12), 0, " STALE 12s ", yellow},
        {LinkStatus::Lost, {}, 0, " LOST ", red},
        {LinkStatus::Reconnecting, {}, 3, " RECONNECTING 3 ", yellow},
    };
    for (const Case& c : cases) {
        App app;
        render_test::connect(app, "dxtrade");
        set_link(app, c.status, c.ago, c.attempt);
        // The badge must appear on the first screen line, and one of its cells is checked against
        // the expected look.
        const Screen screen(app, 120, 30);
        ASSERT_TRUE(screen.column_of(0, c.badge)) << screen.line(0);
        EXPECT_EQ(look(screen.cell_of(0, c.badge, 1)), c.look) << c.badge;
        // The last picture stays, and its tables say when it is not live.
        const bool live = c.status == LinkStatus::Live || c.status == LinkStatus::Restored;
        const auto lines = screen.all_lines();
        const auto marked = std::ranges::count_if(lines, [](const std::string& l) {
            return l.find("Positions (0) — not live") != std::string::npos ||
                   l.find("Orders (0) — not live") != std::string::npos;
        });
        // render_test::connect leaves both tables empty, so the two titles read "(0)", and both
        // carry "— not live" when the link is not live.
        EXPECT_EQ(marked, live ? 0 : 2) << c.badge;
    }
}

TEST(QuoteLine, ShowsTheAgeOfAnOldQuoteAndStaleWhileTheLinkIsNotLive) {
    App app;
    render_test::connect(app, "dxtrade");
    app.active_symbol = "AAPL";
    app.state.quotes["AAPL"] = quote("AAPL", 10.0, 10.1, 10.05);
    app.quote_seen["AAPL"] = Clock::now();
    EXPECT_EQ(Screen(app, 120, 30).line(5).find("old"), std::string::npos) << "a fresh quote shows no age";

    app.quote_seen["AAPL"] = Clock::now() - std::chrono::seconds(7);
    EXPECT_NE(Screen(app, 120, 30).line(5).find("7s old"), std::string::npos);

    set_link(app, LinkStatus::Stale, std::chrono::seconds(1));
    EXPECT_NE(Screen(app, 120, 30).line(5).find("STALE"), std::string::npos);
    set_link(app, LinkStatus::Live);
    app.link.quotes_live = false;
    EXPECT_NE(Screen(app, 120, 30).line(5).find("STALE"), std::string::npos) << "a data farm that is down";
}

class NotLive : public ::testing::Test {
protected:
    void SetUp() override {
        app.active_symbol = "AAPL";
        fixture.add_quote(quote("AAPL", 10.00, 10.10, 9.80));
        app.state.positions = {position("AAPL", 10.0)};
        // Two price actions and a close bound to shifted keys, so each can be pressed with ch(key,
        // ui::Shift).
        app.config.hotkeys = {{"Shift+!", "limit_buy", 1.0, 0.0},
                              {"Shift+@", "limit_sell", 1.0, 0.0},
                              {"Shift+C", "close_half", std::nullopt, std::nullopt}};
    }

    ConnectedApp fixture;
    App& app = fixture.app;
    Broker& broker = *fixture.broker;
};

// Three link states and three keys give nine refusals, each shown as the status and as the newest
// log entry, and place_order is never called. Quotes that are not live on a live link give their
// own refusal.
TEST_F(NotLive, PriceActionsAreRefusedAndLoggedCancelStaysAllowed) {
    EXPECT_CALL(broker, place_order).Times(0);
    for (const LinkStatus status : {LinkStatus::Stale, LinkStatus::Lost, LinkStatus::Reconnecting}) {
        set_link(app, status);
        for (const char32_t key : {U'!', U'@', U'C'}) {
            normal_key(app, ch(key, ui::Shift));
            EXPECT_NE(app.status_message.find("refused: the link is"), std::string::npos) << app.status_message;
            EXPECT_EQ(app.messages.entries().back().text, app.status_message);
        }
    }
    set_link(app, LinkStatus::Live);
    app.link.quotes_live = false;
    normal_key(app, ch(U'!', ui::Shift));
    EXPECT_EQ(app.status_message, "Buy refused: market data is stale — quotes may be out of date");

    // A cancel may still reach the broker: it is sent.
    set_link(app, LinkStatus::Lost);
    fixture.add_order(order("77", "AAPL", "WORKING", "2024-01-01T10:00:00Z"));
    app.focus = Focus::Orders;
    app.orders_table.selected = 0;
    EXPECT_CALL(broker, cancel_order(_, "77")).WillOnce(Return(std::string("ok")));
    // Cancelling needs no price, so the WORKING order 77 is still sent to the broker while the
    // link is lost.
    normal_key(app, ch(U'x'));
}

// A stale link leaves the price empty and says why. Once the link is live, a buy form prefills
// 10.10, the quote's second figure.
TEST_F(NotLive, TheOrderFormDoesNotPrefillAPrice) {
    set_link(app, LinkStatus::Stale);
    open_order_entry(app, OrderSide::Buy);
    EXPECT_EQ(app.order_entry.price, "");
    EXPECT_EQ(app.order_entry.message, "No price prefill: the link is stale — type a price");
    set_link(app, LinkStatus::Live);
    open_order_entry(app, OrderSide::Buy);
    EXPECT_EQ(app.order_entry.price, "10.10");
}

// The delay is 1000 × 2^(attempt − 1) ms capped at 30000, so attempt 6 (32000) is already capped.
// The jitter multiplies after the cap: 4000 × 0.8 = 3200 and 30000 × 1.2 = 36000.
TEST(ReconnectDelay, DoublesFromOneSecondToThirtyAndAppliesTheJitter) {
    const std::vector<std::pair<int, long long>> plain = {{1, 1000}, {2, 2000}, {3, 4000}, {4, 8000},
                                                          {5, 16000}, {6, 30000}, {7, 30000}, {40, 30000}};
    for (const auto& [attempt, ms] : plain) EXPECT_EQ(reconnect_delay(attempt, 1.0).count(), ms) << attempt;
    EXPECT_EQ(reconnect_delay(3, 0.8).count(), 3200);
    EXPECT_EQ(reconnect_delay(6, 1.2).count(), 36000);
}

// A connected session fed by a scripted stream, and a connect table whose
// next answers the test chooses.
class Reconnecting : public ::testing::Test {
protected:
    // The first scripted connection serves the initial connect; one frame applies it, and AAPL
    // becomes the symbol that a later session must subscribe to again.
    void SetUp() override {
        first.initial_state.orders = {order("1", "AAPL", "WORKING", "2024-01-01T10:00:00Z")};
        app.connectors[config::BrokerType::DxTrade] = first.function();
        start_connect(app);
        wait_for_connect(app);
        ASSERT_TRUE(app.connected());
        prepare_frame(app);
        app.active_symbol = "AAPL";
    }

    // Runs the loop's steps until the pending attempt answered.
    void run_attempt_now() {
        // Making the back-off due at once lets the first frame start the attempt; wait_for_connect
        // blocks until it answers, and the second frame applies the answer.
        app.reconnect.next_at = Clock::now();
        prepare_frame(app);
        wait_for_connect(app);
        prepare_frame(app);
    }

    // Members are destroyed in reverse order, so the App goes before the connection, ThreadsEnd
    // and TempHome.
    TempHome home;
    ThreadsEnd threads_end;
    ScriptedConnection first;
    App app;
};

// A lost link schedules attempt 1 within 1.2 s, which is 1 s with the largest jitter. The refused
// attempt moves on to attempt 2, whose 2000 ms with the smallest jitter is 1600 ms, above the 1500
// ms checked. The second session resubscribes AAPL, disconnects the first broker and keeps order 1
// beside order 2.
TEST_F(Reconnecting, ALostLinkIsRetriedWithBackOffUntilASessionTakesOver) {
    (void)first.events->send(LinkState{LinkStatus::Lost, "the server closed the push stream", 0});
    prepare_frame(app);
    EXPECT_EQ(app.link.status, LinkStatus::Lost);
    EXPECT_EQ(app.status_message, "Link lost: the server closed the push stream — reconnecting (d stops, c retries now)");
    ASSERT_TRUE(app.reconnect.active);
    ASSERT_TRUE(app.reconnect.next_at);
    EXPECT_LE(*app.reconnect.next_at - Clock::now(), std::chrono::milliseconds(1200));
    EXPECT_EQ(app.session_orders.size(), 1u) << "the last picture stays on screen";

    ScriptedConnection refused;
    refused.connect_error = model::Error::http("Connection refused");
    app.connectors[config::BrokerType::DxTrade] = refused.function();
    run_attempt_now();
    EXPECT_EQ(app.status_message, "Reconnect 1 failed: HTTP error: Connection refused");
    EXPECT_EQ(app.link.status, LinkStatus::Reconnecting);
    EXPECT_EQ(app.reconnect.attempt, 2);
    EXPECT_GE(*app.reconnect.next_at - Clock::now(), std::chrono::milliseconds(1500));
    EXPECT_EQ(link_badge_text(app.link, Clock::now()), "RECONNECTING 2");

    ScriptedConnection second;
    second.initial_state.orders = {order("2", "MSFT", "WORKING", "2024-01-01T11:00:00Z")};
    EXPECT_CALL(*second.broker, subscribe_quotes(std::vector<std::string>{"AAPL"})).WillOnce(Return(model::Result<void>{}));
    EXPECT_CALL(*first.broker, disconnect()).WillOnce(Return(model::Result<void>{}));
    app.connectors[config::BrokerType::DxTrade] = second.function();
    run_attempt_now();
    EXPECT_EQ(app.status_message, "Reconnected to scripted");
    EXPECT_TRUE(app.link.live());
    EXPECT_FALSE(app.reconnect.active);
    EXPECT_EQ(app.handle, second.broker);
    EXPECT_EQ(app.session_orders.size(), 2u) << "orders seen before the loss stay in the session list";
}

TEST_F(Reconnecting, AStreamThatEndsWithoutSayingWhyIsLost) {
    // Dropping the sender ends the stream without any LinkState.
    first.events.reset();
    prepare_frame(app);
    EXPECT_EQ(app.link.status, LinkStatus::Lost);
    EXPECT_EQ(app.link.reason, "the broker's stream ended");
}

// "c" starts an attempt without waiting for the back-off, and its refusal still counts as attempt
// 1, leaving 2 next. "d" ends the cycle, so a due time forced afterwards starts nothing.
TEST_F(Reconnecting, DStopsTheCycleAndCTriesAtOnce) {
    (void)first.events->send(LinkState{LinkStatus::Lost, "reset", 0});
    prepare_frame(app);
    ScriptedConnection refused;
    refused.connect_error = model::Error::http("Connection refused");
    app.connectors[config::BrokerType::DxTrade] = refused.function();
    normal_key(app, ch(U'c'));
    EXPECT_TRUE(app.connect_rx) << "c starts the attempt without waiting for the back-off";
    wait_for_connect(app);
    EXPECT_EQ(app.reconnect.attempt, 2);

    normal_key(app, ch(U'd'));
    EXPECT_FALSE(app.reconnect.active);
    EXPECT_FALSE(app.connected());
    EXPECT_EQ(app.status_message, "Disconnected");
    app.reconnect.next_at = Clock::now();
    prepare_frame(app);
    EXPECT_FALSE(app.connect_rx) << "no attempt after d";
}

// Stale is reported but does not start a reconnect; a Live state from the stream makes the link
// live again.
TEST_F(Reconnecting, StaleAndLiveAgainComeFromTheStream) {
    (void)first.events->send(LinkState{LinkStatus::Stale, "nothing from the push stream for 15 s", 0});
    prepare_frame(app);
    EXPECT_EQ(app.link.status, LinkStatus::Stale);
    EXPECT_EQ(app.status_message, "Link stale: nothing from the push stream for 15 s");
    EXPECT_FALSE(app.reconnect.active) << "a stale link is not reconnected";
    (void)first.events->send(LinkState{LinkStatus::Live, "the push stream is sending again", 0});
    prepare_frame(app);
    EXPECT_TRUE(app.link.live());
}

// The trace line is written first but only joins the log at take_trace_lines, so the status comes
// before it. A notice is logged and shown with its severity as a prefix. Each entry's time is
// HH:MM:SS.
TEST(MessageLog, KeepsStatusesNoticesAndTraceLinesWithTheirTime) {
    ConnectedApp fixture;
    App& app = fixture.app;
    model::set_trace_tap(true);
    model::write_trace_line("[ws] something happened");
    app.set_status("Order 5 submitted");
    take_trace_lines(app);
    apply_notice(app, {model::event::NoticeSeverity::Warning, "Order 5: held (399)"});
    // The tap is switched off again so later tests write no trace lines into a log.
    model::set_trace_tap(false);
    ASSERT_EQ(app.messages.size(), 3u);
    EXPECT_EQ(app.messages.entries()[0].text, "Order 5 submitted");
    EXPECT_EQ(app.messages.entries()[1].text, "[ws] something happened");
    EXPECT_EQ(app.messages.entries()[2].text, "Warning: Order 5: held (399)");
    EXPECT_EQ(app.status_message, "Warning: Order 5: held (399)");
    EXPECT_EQ(app.messages.entries()[0].time.size(), 8u) << "HH:MM:SS";
}

// A log of capacity 3 given entries 0 to 4 keeps 2, 3 and 4. Forty entries overflow a 24-row
// popup, which opens on the newest entry; forty presses of "k" reach the oldest, and Esc returns
// to Normal.
TEST(MessageLog, IsBoundedAndOpensAsAScrollablePopup) {
    MessageLog bounded(3);
    for (int i = 0; i < 5; ++i) bounded.add("12:00:00", std::to_string(i));
    ASSERT_EQ(bounded.size(), 3u);
    EXPECT_EQ(bounded.entries().front().text, "2");

    App app;
    for (int i = 0; i < 40; ++i) app.log("entry " + std::to_string(i));
    normal_key(app, ch(U'l'));
    ASSERT_EQ(app.mode, Mode::MessageLog);
    const std::vector<std::string> newest = Screen(app, 100, 24).all_lines();
    const auto shows = [](const std::vector<std::string>& lines, std::string_view text) {
        return std::ranges::any_of(lines, [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(shows(newest, "entry 39")) << "the popup follows the newest entry";
    EXPECT_FALSE(shows(newest, "entry 0 "));
    for (int i = 0; i < 40; ++i) handle_key(app, ch(U'k'));
    const std::vector<std::string> oldest = Screen(app, 100, 24).all_lines();
    EXPECT_TRUE(shows(oldest, "entry 0"));
    EXPECT_FALSE(shows(oldest, "entry 39"));
    handle_key(app, named(ui::Key::Esc));
    EXPECT_EQ(app.mode, Mode::Normal);
}

}  // namespace
}  // namespace kelvaro::app
