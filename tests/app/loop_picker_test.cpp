// The account picker: moving, closing, the live-account check and the switch.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/orders/trading_day.hpp"
#include "app/popups/account_picker.hpp"
#include "scripted_broker.hpp"

namespace kelvaro::app {
namespace {

using namespace testing;
using ::testing::_;
using ::testing::Return;

// Each test starts with the account picker open over three accounts, and PAPER1 is the current
// account.
class Picker : public ::testing::Test {
protected:
    void SetUp() override {
        // The three rows cover each state of the paper flag (true, false, unset) at indices 0, 1
        // and 2, which are the indices the tests select.
        app.state.accounts = {account("PAPER1", true), account("LIVE1", false), account("NOFLAG", std::nullopt)};
        app.state.current_account = account("PAPER1", true);
        app.mode = Mode::AccountPicker;
    }
    // app and broker are references into fixture, so they must stay declared after it; members
    // initialise in declaration order.
    ConnectedApp fixture;
    App& app = fixture.app;
    Broker& broker = *fixture.broker;
};

struct PickerMoveCase {
    std::size_t start;
    ui::KeyEvent key;
    std::size_t expected;
};

TEST_F(Picker, MovesWithWrapAroundAndClosesOnEscOrQ) {
    // With three rows, Up or k from row 0 wraps to row 2, and Down or j from row 2 wraps to row 0.
    // An unbound letter such as x leaves the index where it was. No move closes the picker.
    for (const PickerMoveCase& c : std::vector<PickerMoveCase>{
             {0, named(ui::Key::Up), 2},
             {0, ch(U'k'), 2},
             {2, ch(U'k'), 1},
             {2, named(ui::Key::Down), 0},
             {2, ch(U'j'), 0},
             {0, ch(U'j'), 1},
             {1, ch(U'x'), 1},
         }) {
        app.picker_index = c.start;
        picker_key(app, c.key);
        EXPECT_EQ(app.picker_index, c.expected);
        EXPECT_EQ(app.mode, Mode::AccountPicker);
    }
    // q and Esc both close to Normal. The picker is reopened between them so that Esc is tried
    // from an open picker as well.
    picker_key(app, ch(U'q'));
    EXPECT_EQ(app.mode, Mode::Normal);
    app.mode = Mode::AccountPicker;
    picker_key(app, named(ui::Key::Esc));
    EXPECT_EQ(app.mode, Mode::Normal);

    // With no rows there is nothing to wrap to, and Up must leave the index at 0.
    app.state.accounts.clear();
    app.picker_index = 0;
    picker_key(app, named(ui::Key::Up));
    EXPECT_EQ(app.picker_index, 0u);
}

// Both a paper flag of false (LIVE1) and an unset flag (NOFLAG) count as live while allow_live is
// off. Enter only sets the Blocked message naming that id and keeps the picker open, and
// switch_account is never called.
TEST_F(Picker, LiveAccountsAreBlockedUnlessAllowedAndThePickerStaysOpen) {
    EXPECT_CALL(broker, switch_account).Times(0);
    for (std::size_t index : {1u, 2u}) {
        app.picker_index = index;
        picker_key(app, named(ui::Key::Enter));
        EXPECT_EQ(app.status_message, fmt::format("Blocked: {} is a live account (enable allow_live to trade live)",
                                                  app.state.accounts[index].id));
        EXPECT_EQ(app.mode, Mode::AccountPicker);
    }
    ::testing::Mock::VerifyAndClearExpectations(&broker);

    // picker_index is still 2 from the loop, so once allow_live is on, Enter sends NOFLAG to
    // switch_account.
    app.config.account.allow_live = true;
    EXPECT_CALL(broker, switch_account("NOFLAG")).WillOnce(Return(model::Result<void>{}));
    picker_key(app, named(ui::Key::Enter));
    EXPECT_EQ(app.status_message, "Switching to NOFLAG — waiting for its positions, orders and metrics");
}

TEST_F(Picker, ASwitchEmptiesTheSessionOrdersAndRequestsTodaysHistory) {
    // The current account differs from the PAPER1 row, so Enter performs a real switch; the one
    // session order is there to show that the switch clears it.
    app.state.current_account = account("PAPER2", true);
    fixture.add_order(order("o1", "AAPL", "WORKING", "t"));
    app.picker_index = 0;
    EXPECT_CALL(broker, switch_account("PAPER1")).WillOnce(Return(model::Result<void>{}));
    // The history request runs from the start of the New York trading day that contains the end
    // time, so from must equal local_day_start_ms of to.
    EXPECT_CALL(broker, request_order_history(_, _)).WillOnce([](std::int64_t from, std::int64_t to) {
        EXPECT_EQ(from, local_day_start_ms("America/New_York", to));
        return model::Result<void>{};
    });
    picker_key(app, named(ui::Key::Enter));
    EXPECT_EQ(app.status_message, "Switching to PAPER1 — waiting for its positions, orders and metrics");
    EXPECT_TRUE(app.session_orders.empty());
    EXPECT_EQ(app.mode, Mode::Normal);
    // Switching closes the picker but keeps the broker connection.
    EXPECT_TRUE(app.connected());
}

TEST_F(Picker, FailuresOfTheSwitchAndOfTheHistoryRequest) {
    DebugLogCapture log;
    app.state.current_account = account("PAPER2", true);
    fixture.add_order(order("o1", "AAPL", "WORKING", "t"));
    // When the switch is refused, the status shows the rendered error after "Switch error: ", the
    // picker still closes, the session order is kept and no history is requested.
    EXPECT_CALL(broker, switch_account("PAPER1")).WillOnce(Return(std::unexpected(model::Error::http("denied"))));
    EXPECT_CALL(broker, request_order_history).Times(0);
    picker_key(app, named(ui::Key::Enter));
    EXPECT_EQ(app.status_message, "Switch error: HTTP error: denied");
    EXPECT_EQ(app.mode, Mode::Normal);
    EXPECT_EQ(app.session_orders.size(), 1u);
    ::testing::Mock::VerifyAndClearExpectations(&broker);

    // Second case: the switch succeeds but the history request fails. The status still reports the
    // switch, and the failure goes only to the debug log as one line.
    app.mode = Mode::AccountPicker;
    EXPECT_CALL(broker, switch_account("PAPER1")).WillOnce(Return(model::Result<void>{}));
    EXPECT_CALL(broker, request_order_history)
        .WillOnce(Return(std::unexpected(model::Error::http("later"))));
    picker_key(app, named(ui::Key::Enter));
    EXPECT_EQ(app.status_message, "Switching to PAPER1 — waiting for its positions, orders and metrics");
    EXPECT_EQ(log.text(), "request_order_history after switch failed: HTTP error: later\n");
}

TEST_F(Picker, EnterDoesNothingWithoutAConnectionOrARow) {
    EXPECT_CALL(broker, switch_account).Times(0);
    // Index 7 is past the three rows, so Enter does nothing and the picker stays open.
    app.picker_index = 7;
    picker_key(app, named(ui::Key::Enter));
    EXPECT_EQ(app.mode, Mode::AccountPicker);

    app.picker_index = 0;
    // Without a handle the app is disconnected. Enter then neither switches, closes the picker nor
    // sets a status.
    app.handle.reset();
    picker_key(app, named(ui::Key::Enter));
    EXPECT_EQ(app.mode, Mode::AccountPicker);
    EXPECT_EQ(app.status_message, "");
}

}  // namespace
}  // namespace kelvaro::app
