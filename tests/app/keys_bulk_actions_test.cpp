// Cancel-all, cancel-symbol and flatten-all: the confirmation (the second
// press within 2 s sends exactly what the first listed; time-out, another
// key, a changed list), the account scoping, the live-account rule, the
// repeat guard and the per-order answers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/frame_steps.hpp"
#include "app/main_keys.hpp"
#include "app/main_loop.hpp"
#include "app/session/connection.hpp"
#include "app/trading/bulk_actions.hpp"
#include "scripted_broker.hpp"

namespace kelvaro::app {
namespace {

using namespace testing;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Return;
using ::testing::StartsWith;

// Builds a working order on top of the shared order() helper, adding side, quantity and owning
// account. Leaving the owner empty makes an order with no account field. w2 is built that way and
// is still cancelled as "cancel DU123 w2", so in these tests an unowned row counts as the current
// account's.
model::Order working_order(std::string key, std::string symbol, std::string side, double quantity,
                           std::string time, std::optional<std::string> owner = std::nullopt) {
    model::Order result = order(std::move(key), std::move(symbol), "WORKING", std::move(time));
    result.side = std::move(side);
    result.quantity = quantity;
    result.account = std::move(owner);
    return result;
}

// Adds an owning account to position()'s result. An empty owner is treated like the current
// account, as with orders: MSFT has no owner and is closed, while NVDA, owned by U9, is never
// listed.
model::Position held(std::string symbol, double quantity, std::string uid,
                     std::optional<std::string> owner = std::nullopt) {
    model::Position result = position(std::move(symbol), quantity, std::move(uid));
    result.accountId = std::move(owner);
    return result;
}

// A connected paper account DU123 with three working orders of its own, a
// filled one, and rows of the account U9 that must never be touched.
class BulkKeys : public ::testing::Test {
protected:
    // Each test starts from this same state. The expected texts below are worked out from these
    // exact rows, so changing any of them changes most of the expected lists and summaries.
    void SetUp() override {
        app.state.current_account = account("DU123", true);
        app.state.accounts = {account("DU123", true), account("U9", false)};
        // press() sends a bare character with no modifiers, so "Shift+K" fires on a plain 'K'. A
        // character binding matches without its Shift because the terminal has already applied it.
        app.config.hotkeys = {{"Shift+K", "cancel_all", std::nullopt, std::nullopt},
                              {"Shift+L", "cancel_symbol", std::nullopt, std::nullopt},
                              {"Shift+F", "flatten_all", std::nullopt, std::nullopt},
                              {"Shift+!", "limit_buy", 1.0, std::nullopt}};
        // Creation times rise from w1 to x9. Every expected send list goes newest first: w3, w2,
        // w1.
        fixture.add_order(working_order("w1", "AAPL", "BUY", 5, "2024-05-01T10:00:01Z", "DU123"));
        fixture.add_order(working_order("w2", "MSFT", "SELL", -2, "2024-05-01T10:00:02Z"));
        fixture.add_order(working_order("w3", "AAPL", "SELL", 3, "2024-05-01T10:00:03Z", "DU123"));
        // f1 is FILLED, not WORKING, so no bulk action lists it even though it is an AAPL order.
        fixture.add_order(order("f1", "AAPL", "FILLED", "2024-05-01T10:00:04Z"));
        fixture.add_order(working_order("x9", "AAPL", "BUY", 7, "2024-05-01T10:00:05Z", "U9"));
        // AAPL +30 closes with a SELL ×30 and MSFT −5 with a BUY ×5. TSLA is flat at 0 and is
        // skipped, and NVDA belongs to U9.
        app.state.positions = {held("AAPL", 30, "P-AAPL", "DU123"), held("MSFT", -5, "P-MSFT"),
                               held("TSLA", 0, "P-TSLA"), held("NVDA", 10, "P-NVDA", "U9")};
        app.active_symbol = "AAPL";
        // Records every cancel as "cancel <account> <order key>" and answers success. Comparing
        // `calls` then checks both what was sent and in what order. The fake leaves app.state as
        // it is, so the next case in a loop still finds the same rows.
        ON_CALL(broker, cancel_order).WillByDefault([this](const std::string& owner, const std::string& key) {
            calls.push_back("cancel " + owner + " " + key);
            return model::Result<std::string>{"ok"};
        });
        // The recorded code is the position's uid, e.g. "close P-MSFT MSFT". The JSON answer is
        // what the log reports as "order 77 WORKING".
        ON_CALL(broker, close_position).WillByDefault([this](const model::KeyContext&, const std::string& code, const std::string& symbol) {
            calls.push_back("close " + code + " " + symbol);
            return model::Result<std::string>{R"({"orderId":77,"status":"WORKING"})"};
        });
    }

    void press(char32_t key) { normal_key(app, ch(key)); }
    // As if `elapsed` had passed since the first press (and the last trading key).
    void age(std::chrono::milliseconds elapsed) {
        if (app.bulk.pending) app.bulk.pending->asked_at -= elapsed;
        app.last_trading_at -= elapsed;
    }
    // Flattens the message log into plain strings so Contains() can match whole lines.
    std::vector<std::string> log_texts() const {
        std::vector<std::string> texts;
        for (const LogEntry& entry : app.messages.entries()) texts.push_back(entry.text);
        return texts;
    }

    // The references below are initialised from fixture. Members are built in declaration order,
    // so fixture must stay declared first.
    ConnectedApp fixture;
    App& app = fixture.app;
    Broker& broker = *fixture.broker;
    std::vector<std::string> calls;
};

// One bulk key: the status after the first press, the exact sends after a confirming second press,
// and the final summary.
struct ConfirmCase {
    char32_t key;
    const char* question;
    std::vector<std::string> sent;
    const char* summary;
};

TEST_F(BulkKeys, TheSecondPressSendsExactlyWhatTheFirstListed) {
    const std::vector<ConfirmCase> cases{
        {U'K', "Cancel 3 working orders of DU123 (AAPL ×2, MSFT ×1)? Press Shift+K again within 2 s",
         {"cancel DU123 w3", "cancel DU123 w2", "cancel DU123 w1"}, "Cancelled 3 of 3"},
        {U'L', "Cancel 2 working orders of DU123 (AAPL ×2)? Press Shift+L again within 2 s",
         {"cancel DU123 w3", "cancel DU123 w1"}, "Cancelled 2 of 2"},
        // AAPL has a working sell (w3): closing it as well would sell more than it holds.
        {U'F',
         "Close 1 position of DU123 (MSFT BUY ×5; AAPL held back: order w3 SELL ×3 is working — cancel it first)? "
         "Press Shift+F again within 2 s",
         {"close P-MSFT MSFT"}, "Close orders sent for 1 of 1 positions"},
    };
    // Each case presses at 0 ms and again at 1500 ms, inside the 2 s window. Both pending and
    // running must be cleared afterwards, or the next case's first press would be read as a
    // confirmation.
    for (const ConfirmCase& c : cases) {
        SCOPED_TRACE(c.question);
        calls.clear();
        press(c.key);
        EXPECT_EQ(app.status_message, c.question);
        EXPECT_TRUE(calls.empty()) << "the first press sends nothing";
        age(std::chrono::milliseconds(1500));
        press(c.key);
        EXPECT_EQ(calls, c.sent) << "the other account's rows, the final order and the flat position stay untouched";
        EXPECT_EQ(app.status_message, c.summary);
        EXPECT_FALSE(app.bulk.pending);
        EXPECT_FALSE(app.bulk.running);
    }
}

// Both order stores are cleared. With no working SELL left, AAPL is no longer held back, and the
// listing holds AAPL SELL ×30 and MSFT BUY ×5.
TEST_F(BulkKeys, EveryListedRowIsInTheLogAndEveryAnswerToo) {
    // No working order reduces a position here.
    app.state.orders.clear();
    app.session_orders.clear();
    press(U'F');
    age(std::chrono::milliseconds(500));
    press(U'F');
    const std::vector<std::string> log = log_texts();
    // The two-space lines are the listing written at the first press. The arrow lines are the
    // per-position answers, built from the faked JSON orderId and status.
    for (const char* line : {"  AAPL SELL ×30", "  MSFT BUY ×5", "Close AAPL SELL ×30 → order 77 WORKING",
                             "Close MSFT BUY ×5 → order 77 WORKING"}) {
        EXPECT_THAT(log, Contains(std::string(line)));
    }
}

// At 1900 ms the window is still open. Another 200 ms brings it to 2100 ms, past 2 s, and
// prepare_frame expires it with a status text. Nothing is sent at any point.
TEST_F(BulkKeys, TheConfirmationRunsOutAfterTwoSeconds) {
    EXPECT_CALL(broker, cancel_order).Times(0);
    press(U'K');
    age(std::chrono::milliseconds(1900));
    prepare_frame(app);
    EXPECT_TRUE(app.bulk.pending) << "still inside the 2 s";
    age(std::chrono::milliseconds(200));
    prepare_frame(app);
    EXPECT_EQ(app.status_message, "Cancel all not confirmed within 2 s — nothing sent");
    EXPECT_FALSE(app.bulk.pending);

    // A late press is a first press again, also when no frame ran in between.
    press(U'K');
    // No frame runs between these presses. The second press, 2100 ms late, must therefore find the
    // expired window on its own and ask again.
    age(std::chrono::milliseconds(2100));
    press(U'K');
    EXPECT_EQ(app.status_message, "Cancel 3 working orders of DU123 (AAPL ×2, MSFT ×1)? Press Shift+K again within 2 s");
}

TEST_F(BulkKeys, AnotherKeyEndsTheConfirmationAndDoesNothingElse) {
    EXPECT_CALL(broker, cancel_order).Times(0);
    EXPECT_CALL(broker, place_order).Times(0);
    // Each key would otherwise do something: '!' is a buy binding and Tab switches focus. The
    // checks show the key is spent only on ending the confirmation. No order goes out, focus stays
    // put, and no row is selected.
    for (const ui::KeyEvent& other : {ch(U'j'), ch(U'!'), named(ui::Key::Tab), ch(U'x')}) {
        press(U'L');
        const Focus focus = app.focus;
        normal_key(app, other);
        EXPECT_EQ(app.status_message, "Cancel AAPL orders not confirmed: another key was pressed — nothing sent");
        EXPECT_FALSE(app.bulk.pending);
        EXPECT_EQ(app.focus, focus) << "the key was spent on ending the confirmation";
        EXPECT_FALSE(app.positions_table.selected);
    }
    press(U'L');
    EXPECT_THAT(app.status_message, StartsWith("Cancel 2 working orders")) << "the next press asks again";
}

// w4 arrives after the first press. The second press finds four orders where three were listed, so
// it sends nothing and asks again with the new list. Only a third press, within 2 s of that new
// question, sends all four, w4 first as the newest.
TEST_F(BulkKeys, AListThatChangedBetweenThePressesIsShownAgainNotSent) {
    press(U'K');
    fixture.add_order(working_order("w4", "TSLA", "BUY", 1, "2024-05-01T10:00:06Z"));
    age(std::chrono::milliseconds(500));
    press(U'K');
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(app.status_message,
              "The list changed — nothing sent. Cancel 4 working orders of DU123 (AAPL ×2, MSFT ×1, TSLA ×1)? "
              "Press Shift+K again within 2 s");
    age(std::chrono::milliseconds(500));
    press(U'K');
    EXPECT_EQ(calls, (std::vector<std::string>{"cancel DU123 w4", "cancel DU123 w3", "cancel DU123 w2",
                                               "cancel DU123 w1"}));

    // A position that grew between the presses: the size shown is no longer true.
    // (The cancelled orders are gone from the stream.)
    app.state.orders.clear();
    app.session_orders.clear();
    calls.clear();
    press(U'F');
    // AAPL grows from 30 to 40 between the presses. The confirmation is refused and the question
    // is shown again with ×40.
    app.state.positions[0].quantity = 40;
    age(std::chrono::milliseconds(500));
    press(U'F');
    EXPECT_TRUE(calls.empty());
    EXPECT_THAT(app.status_message, HasSubstr("Close 2 positions of DU123 (AAPL SELL ×40, MSFT BUY ×5)?"));
}

// Only U9's rows and a flat TSLA are left. Each key reports nothing to do on DU123 and leaves no
// confirmation pending.
TEST_F(BulkKeys, OtherAccountsRowsAloneAreNothingToDo) {
    app.state.orders.clear();
    app.session_orders.clear();
    fixture.add_order(working_order("x9", "AAPL", "BUY", 7, "2024-05-01T10:00:05Z", "U9"));
    app.state.positions = {held("NVDA", 10, "P-NVDA", "U9"), held("TSLA", 0, "P-TSLA")};
    EXPECT_CALL(broker, cancel_order).Times(0);
    EXPECT_CALL(broker, close_position).Times(0);
    for (const auto& [key, text] : {std::pair{U'K', "No working orders to cancel on DU123"},
                                    std::pair{U'L', "No working AAPL orders to cancel on DU123"},
                                    std::pair{U'F', "No open positions to close on DU123"}}) {
        press(key);
        EXPECT_EQ(app.status_message, text);
        EXPECT_FALSE(app.bulk.pending);
    }
}

// Switches to U9. The first press is refused before it asks, so nothing is pending.
TEST_F(BulkKeys, ALiveAccountNeedsAllowLive) {
    app.state.current_account = account("U9", false);
    app.state.orders.clear();
    app.session_orders.clear();
    fixture.add_order(working_order("x9", "AAPL", "BUY", 7, "2024-05-01T10:00:05Z", "U9"));
    EXPECT_CALL(broker, cancel_order).Times(0);
    press(U'K');
    EXPECT_EQ(app.status_message, "Cancel all refused: U9 is a live account and allow_live is not set");
    EXPECT_FALSE(app.bulk.pending);
    // With paper_money unknown, flatten is refused just as for a known live account.
    app.state.current_account->paper_money.reset();  // unknown counts as live
    press(U'F');
    EXPECT_EQ(app.status_message, "Flatten all refused: U9 is a live account and allow_live is not set");

    app.config.account.allow_live = true;
    ::testing::Mock::VerifyAndClearExpectations(&broker);
    press(U'K');
    EXPECT_EQ(app.status_message, "Cancel 1 working order of U9 (AAPL ×1)? Press Shift+K again within 2 s");
}

// A stale link refuses flatten, because its sizes come from positions that may be out of date.
// Cancels need no quote or size, so they still go through.
TEST_F(BulkKeys, FlattenNeedsALiveLinkWhileCancelsStillGo) {
    app.link.status = model::event::LinkStatus::Stale;
    EXPECT_CALL(broker, close_position).Times(0);
    press(U'F');
    EXPECT_EQ(app.status_message,
              "Flatten all refused: the link is stale — quotes and positions may be out of date");
    press(U'K');
    age(std::chrono::milliseconds(500));
    press(U'K');
    EXPECT_EQ(app.status_message, "Cancelled 3 of 3");
}

// A held key repeats within the guard time: it neither confirms nor ends the
// confirmation. A deliberate press after the guard time confirms.
TEST_F(BulkKeys, TheRepeatGuardNeverSwallowsADeliberateSecondPress) {
    // Five presses 30 ms apart each come within 300 ms of the one before, so each is an
    // auto-repeat. The later 400 ms gap is longer than the guard, so that press confirms. The
    // window then stands at 550 ms, still under 2 s.
    app.config.tui.repeat_guard_ms = 300;
    press(U'K');
    for (int repeat = 0; repeat < 5; ++repeat) {
        age(std::chrono::milliseconds(30));
        press(U'K');
    }
    EXPECT_TRUE(calls.empty()) << "auto-repeats never confirm";
    ASSERT_TRUE(app.bulk.pending) << "nor do they end the confirmation";
    EXPECT_THAT(log_texts(), Contains(std::string("Hotkey Shift+K repeated within 300 ms: ignored")));

    age(std::chrono::milliseconds(400));
    press(U'K');
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_EQ(app.status_message, "Cancelled 3 of 3");

    // A 2000 ms guard leaves no gap that is both past the guard and within 2 s. The key is
    // therefore refused at once, even after a 5 s pause that rules out a repeat.
    app.config.tui.repeat_guard_ms = 2000;
    age(std::chrono::milliseconds(5000));
    press(U'K');
    EXPECT_EQ(app.status_message, "Cancel all refused: repeat_guard_ms (2000) leaves no time to confirm within 2 s");
}

// Another key between two presses means the key was not held: the second
// press counts, however soon it comes (K, j, K at a fast typist's pace asks
// again; it is never swallowed as a repeat).
TEST_F(BulkKeys, AnotherKeyBetweenTwoPressesIsNotARepeat) {
    // No time passes between these calls. handle_key is driven here rather than normal_key. The
    // third K is not a repeat because 'j' came between; the fourth follows the third at once and
    // is ignored.
    app.config.tui.repeat_guard_ms = 300;
    handle_key(app, ch(U'K'));
    ASSERT_TRUE(app.bulk.pending);
    handle_key(app, ch(U'j'));
    ASSERT_FALSE(app.bulk.pending) << "another key ends the confirmation";
    handle_key(app, ch(U'K'));
    EXPECT_TRUE(app.bulk.pending) << "the press after another key asks again";
    EXPECT_THAT(log_texts(), ::testing::Not(Contains(std::string("Hotkey Shift+K repeated within 300 ms: ignored"))));
    handle_key(app, ch(U'K'));
    EXPECT_TRUE(calls.empty()) << "the same key at once after is still a repeat";
    EXPECT_THAT(log_texts(), Contains(std::string("Hotkey Shift+K repeated within 300 ms: ignored")));
}

// Each order is sent once and its answer reported on its own: a refusal is
// a failure, an answer lost in transport is "outcome unknown" and not sent
// again.
TEST_F(BulkKeys, EachAnswerIsReportedAndNoneIsRetried) {
    // WillOnce with no explicit count allows exactly one call, so any retry of w1 or w2 would fail
    // the test. Each answer is its own kind: success, an HTTP 409 refusal (failed), and a
    // transport failure (outcome unknown).
    EXPECT_CALL(broker, cancel_order("DU123", "w3")).WillOnce(Return(std::string("ok")));
    EXPECT_CALL(broker, cancel_order("DU123", "w2"))
        .WillOnce(Return(std::unexpected(model::error_from_http_status(409, "https://x/api/orders/cancel", "gone"))));
    EXPECT_CALL(broker, cancel_order("DU123", "w1"))
        .WillOnce(Return(std::unexpected(model::error_from_http_failure("Connection reset by peer"))));
    press(U'K');
    age(std::chrono::milliseconds(500));
    press(U'K');
    EXPECT_EQ(app.status_message,
              "Cancelled 1 of 3, 1 failed, 1 outcome unknown — check the orders table (l: log)");
    const std::vector<std::string> log = log_texts();
    EXPECT_THAT(log, Contains(std::string("Cancel w3 SELL AAPL ×3 → cancelled")));
    EXPECT_THAT(log, Contains(std::string(
                         "Cancel w2 SELL MSFT ×2 → failed: HTTP error: HTTP 409 from https://x/api/orders/cancel: gone")));
    EXPECT_THAT(log, Contains(std::string(
                         "Cancel w1 BUY AAPL ×5 → outcome unknown, not sent again: HTTP error: Connection reset by peer")));
}

// Cancel-symbol is refused without an active symbol. Cancel-all still asks, since it is not tied
// to a symbol.
TEST_F(BulkKeys, CancelSymbolNeedsAnActiveSymbol) {
    app.active_symbol.reset();
    EXPECT_CALL(broker, cancel_order).Times(0);
    press(U'L');
    EXPECT_EQ(app.status_message, "No active symbol — navigate to a position or order first");
    press(U'K');
    EXPECT_THAT(app.status_message, StartsWith("Cancel 3 working orders")) << "cancel_all needs none";
}

}  // namespace
}  // namespace kelvaro::app
