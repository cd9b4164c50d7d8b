// The main screen's keys: status messages, selection, focus, the account
// picker's opening, cancel/close with "x", refresh with "r", disconnect, quit.

#include <gtest/gtest.h>

#include "app/main_keys.hpp"
#include "app/orders/trading_day.hpp"
#include "journal/order_logger.hpp"
#include "scripted_broker.hpp"

namespace kelvaro::app {
namespace {

using namespace testing;
using ::testing::_;
using ::testing::ElementsAre;
using ::testing::Return;

// Wraps model::Error::http; the statuses expected below show such an error rendered as "HTTP
// error: " followed by this text.
model::Error http(std::string text) { return model::Error::http(std::move(text)); }

// One key and the exact status it must leave when the app has no broker connection.
struct NotConnectedCase {
    char32_t key;
    const char* status;
};

// A default App has no connection, so every key here must refuse with a status, stay in Normal
// mode and return false, which normal_key keeps for quitting. Only "b" and "s" add the hint to
// press c.
TEST(NormalKeys, CommandsThatNeedAConnectionSayWhenThereIsNone) {
    for (const auto& [key, status] : std::vector<NotConnectedCase>{
             {U'a', "Not connected"},
             {U'd', "Not connected"},
             {U'r', "Not connected"},
             {U'x', "Not connected"},
             {U'b', "Not connected — press c to connect"},
             {U's', "Not connected — press c to connect"},
         }) {
        // A fresh App for each key, so that a status left by one key cannot satisfy the next key's
        // check.
        App app;
        EXPECT_FALSE(normal_key(app, ch(key)));
        // The key is printed as a char so a failure names it; every key in the table is ASCII, so
        // the narrowing keeps it readable.
        EXPECT_EQ(app.status_message, status) << static_cast<char>(key);
        EXPECT_EQ(app.mode, Mode::Normal);
    }
}

// normal_key's return value is the quit signal, so only the first case may return true. An
// uppercase Q, another letter and a named key must not quit.
TEST(NormalKeys, QuitsOnAPlainQOnly) {
    const std::vector<std::pair<ui::KeyEvent, bool>> cases{
        {ch(U'q'), true},
        {ch(U'q', ui::Control), false},  // Alt and Ctrl forms of a command letter belong to the bindings
        {ch(U'q', ui::Alt), false},
        {ch(U'Q'), false},
        {ch(U'z'), false},
        {named(ui::Key::Enter), false},
    };
    for (const auto& [key, quits] : cases) {
        App app;
        EXPECT_EQ(normal_key(app, key), quits) << static_cast<char>(key.code.ch) << " modifiers " << int(key.modifiers);
    }
}

// Ctrl+x once closed the selected position as "x" does: a command letter
// with Alt or Ctrl runs no command, and fires the binding of that form.
TEST(NormalKeys, CommandLettersWithAltOrCtrlRunNoCommand) {
    // The fixture gives a connected app, so these keys would act if their modifiers were ignored.
    ConnectedApp fixture;
    App& app = fixture.app;
    app.state.positions = {position("AAPL", 3.0, "U1")};
    app.positions_table.selected = 0;
    app.active_symbol = "AAPL";
    // With no hotkeys bound, a modified letter has nothing to fire, so the loop can require that
    // it changed nothing at all.
    app.config.hotkeys.clear();
    // The selected AAPL position must survive Ctrl+x and Alt+x.
    EXPECT_CALL(*fixture.broker, close_position).Times(0);
    for (const ui::KeyEvent& key : {ch(U'x', ui::Control), ch(U'x', ui::Alt), ch(U'b', ui::Alt), ch(U'c', ui::Control),
                                    ch(U'd', ui::Control), ch(U'a', ui::Alt), ch(U'j', ui::Control)}) {
        EXPECT_FALSE(normal_key(app, key));
        EXPECT_EQ(app.mode, Mode::Normal) << static_cast<char>(key.code.ch);
        // An empty status also shows that no binding lookup reported anything while the table was
        // empty.
        EXPECT_EQ(app.status_message, "") << static_cast<char>(key.code.ch);
        EXPECT_EQ(app.positions_table.selected, 0u);
        // Ctrl+d must not disconnect, as plain "d" would.
        EXPECT_TRUE(app.connected());
    }
    // An unknown action name proves that Ctrl+x reached the binding lookup, which reports the
    // action it could not run.
    app.config.hotkeys = {{"Ctrl+x", "probe", std::nullopt, std::nullopt}};
    normal_key(app, ch(U'x', ui::Control));
    EXPECT_EQ(app.status_message, "Unknown hotkey action: probe");
}

// Plain letters with no command, a modified symbol and Enter fall through to the bindings, which
// are not expected to match any of them here.
TEST(NormalKeys, KeysThatMatchNoHotkeyChangeNothing) {
    ConnectedApp fixture;
    App& app = fixture.app;
    app.active_symbol = "AAPL";
    for (const ui::KeyEvent& key : {ch(U'y'), ch(U'!', ui::Control), named(ui::Key::Enter), ch(U'e')}) {
        EXPECT_FALSE(normal_key(app, key));
    }
    EXPECT_EQ(app.status_message, "");
    EXPECT_EQ(app.mode, Mode::Normal);
}

// Selection movement: a table of three rows in each table, keys applied in turn.
struct MoveCase {
    // Rows given to both tables, so the unfocused table could move if the key reached it.
    std::size_t rows;
    // Selection before the key; nullopt means no row is selected.
    std::optional<std::size_t> start;
    ui::KeyEvent key;
    // Selection after the key; nullopt is expected only when the table is empty.
    std::optional<std::size_t> expected;
};

// With nothing selected the move starts from row 0. With three rows, Down gives 1 and Up wraps to
// 2, and from row 2 "j" wraps to 0. With one row, Down gives (0 + 1) mod 1 = 0. An empty table
// keeps no selection.
TEST(NormalKeys, MovesTheSelectionOfTheFocusedTableAndWraps) {
    const std::vector<MoveCase> cases{
        {3, std::nullopt, named(ui::Key::Down), 1},
        {3, std::nullopt, named(ui::Key::Up), 2},
        {3, std::nullopt, ch(U'j'), 1},
        {3, std::nullopt, ch(U'k'), 2},
        {3, 2, ch(U'j'), 0},
        {3, 0, ch(U'k'), 2},
        {3, 1, ch(U'j', ui::Alt), 1},  // Alt+j is a binding's, not the command's
        {1, std::nullopt, named(ui::Key::Down), 0},
        {0, std::nullopt, named(ui::Key::Down), std::nullopt},
        {0, std::nullopt, named(ui::Key::Up), std::nullopt},
    };
    // Each case runs once per focus, and the other table's selection must stay unset.
    for (Focus focus : {Focus::Positions, Focus::Orders}) {
        for (const MoveCase& c : cases) {
            App app;
            app.focus = focus;
            std::vector<model::Order> orders;
            for (std::size_t i = 0; i < c.rows; ++i) {
                app.state.positions.push_back(position("P" + std::to_string(i), 1.0));
                // Orders and positions are added one for one, so both tables always have the same
                // row count.
                orders.push_back(order("o" + std::to_string(i), "S", "WORKING", "t"));
            }
            app.state.orders = model::OrderList(std::move(orders));
            // The orders table reads the session's orders, so they are synced from the state
            // before the key is pressed.
            app.sync_session_orders();
            ui::TableState& table = focus == Focus::Positions ? app.positions_table : app.orders_table;
            ui::TableState& other = focus == Focus::Positions ? app.orders_table : app.positions_table;
            table.selected = c.start;
            normal_key(app, c.key);
            EXPECT_EQ(table.selected, c.expected) << "rows " << c.rows;
            EXPECT_EQ(other.selected, std::nullopt);
        }
    }
}

// Tab moves the focus, and it selects row 0 only when the new table has rows and nothing is
// selected yet.
TEST(NormalKeys, TabSelectsTheFirstRowOfANonEmptyTableWithoutSelection) {
    App app;
    app.state.positions = {position("AAPL", 1.0), position("MSFT", 2.0)};

    normal_key(app, named(ui::Key::Tab));  // into the empty orders table
    EXPECT_EQ(app.focus, Focus::Orders);
    EXPECT_EQ(app.orders_table.selected, std::nullopt);

    normal_key(app, named(ui::Key::Tab, ui::Shift));  // back into the positions
    EXPECT_EQ(app.focus, Focus::Positions);
    EXPECT_EQ(app.positions_table.selected, 0u);

    // Two working orders give the orders table rows for the last step.
    app.state.orders = {order("o1", "AAPL", "WORKING", "t1"), order("o2", "MSFT", "WORKING", "t2")};
    app.sync_session_orders();
    app.orders_table.selected = 1;
    normal_key(app, named(ui::Key::Tab));  // a selection that exists stays
    EXPECT_EQ(app.focus, Focus::Orders);
    EXPECT_EQ(app.orders_table.selected, 1u);
}

// The picker index is the position of the current account in state.accounts. A3 is third, so the
// index is 2. An account missing from the list gives 0, and no current account leaves the old
// index in place.
TEST(NormalKeys, AccountPickerOpensOnTheActiveAccount) {
    ConnectedApp fixture;
    App& app = fixture.app;
    // No accounts at all keep the app in Normal mode with a status instead of opening an empty
    // picker.
    app.state.accounts.clear();
    app.state.current_account.reset();
    normal_key(app, ch(U'a'));
    EXPECT_EQ(app.status_message, "No accounts available");
    EXPECT_EQ(app.mode, Mode::Normal);

    // Accounts are matched by their id, not by their flag: A1 and A3 share the same flag.
    app.state.accounts = {account("A1", true), account("A2", false), account("A3", true)};
    app.state.current_account = account("A3", true);
    normal_key(app, ch(U'a'));
    EXPECT_EQ(app.mode, Mode::AccountPicker);
    EXPECT_EQ(app.picker_index, 2u);

    app.mode = Mode::Normal;
    app.state.current_account = account("gone", true);
    normal_key(app, ch(U'a'));
    EXPECT_EQ(app.picker_index, 0u);

    app.mode = Mode::Normal;
    app.state.current_account.reset();
    app.picker_index = 1;
    normal_key(app, ch(U'a'));
    EXPECT_EQ(app.picker_index, 1u);  // without an active account the index stays
    EXPECT_EQ(app.mode, Mode::AccountPicker);
}

// Orders focus makes "x" cancel an order rather than close a position, and ACC1 is the account id
// each cancel_order call must carry.
class CancelKey : public ::testing::Test {
protected:
    void SetUp() override {
        app.focus = Focus::Orders;
        app.state.current_account = account("ACC1", true);
    }
    ConnectedApp fixture;
    // Declared after fixture, so both references bind to members that are already built.
    App& app = fixture.app;
    Broker& broker = *fixture.broker;
};

// An empty list, a final order and a selection past the last row all finish without a broker call.
// Row 3 of a one-row list counts as no selection.
TEST_F(CancelKey, ReportsAnEmptyListAndFinalOrdersWithoutCallingTheBroker) {
    EXPECT_CALL(broker, cancel_order).Times(0);
    normal_key(app, ch(U'x'));
    EXPECT_EQ(app.status_message, "No order selected — use ↑↓ to select");

    fixture.add_order(order("c1", "AAPL", "CANCELED", "2025-01-01T10:00:00Z"));
    app.orders_table.selected = 0;
    normal_key(app, ch(U'x'));
    EXPECT_EQ(app.status_message, "Order already CANCELED");

    app.orders_table.selected = 3;
    normal_key(app, ch(U'x'));
    EXPECT_EQ(app.status_message, "No order selected — use ↑↓ to select");
}

// The table lists the newest order first: "new" at 11:00 is row 0 and "old" at 09:00 is row 1, so
// selecting row 1 cancels "old". These helper orders have no side, shown as "?", and a quantity of
// 0.
TEST_F(CancelKey, CancelsTheSelectedRowOfTheNewestFirstList) {
    fixture.add_order(order("old", "AAPL", "WORKING", "2025-01-01T09:00:00Z"));
    fixture.add_order(order("new", "MSFT", "WORKING", "2025-01-01T11:00:00Z"));
    app.orders_table.selected = 1;
    EXPECT_CALL(broker, cancel_order("ACC1", "old")).WillOnce(Return(std::string("ok")));
    normal_key(app, ch(U'x'));
    EXPECT_EQ(app.status_message, "Cancelling old ? AAPL ×0");

    app.orders_table.selected = 0;
    // A failed cancel puts the broker's error after the order's description.
    EXPECT_CALL(broker, cancel_order("ACC1", "new")).WillOnce(Return(std::unexpected(http("busy"))));
    normal_key(app, ch(U'x'));
    EXPECT_EQ(app.status_message, "Cancel error (new ? MSFT ×0): HTTP error: busy");

    app.orders_table.selected.reset();  // nothing selected: nothing is cancelled
    normal_key(app, ch(U'x'));
    EXPECT_EQ(app.status_message, "No order selected — use ↑↓ to select");
}

// The status names the quantity without its sign: the side says which way.
TEST_F(CancelKey, TheStatusShowsTheQuantityUnsignedWithTheSide) {
    struct Case {
        std::string side;
        double quantity;
        std::string status;
    };
    const std::vector<Case> cases{
        {"SELL", -1.0, "Cancelling 5403 SELL AAPL ×1"},
        {"SELL", 1.0, "Cancelling 5403 SELL AAPL ×1"},
        {"BUY", 200.0, "Cancelling 5403 BUY AAPL ×200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status + " from " + std::to_string(c.quantity));
        // Both the state's list and the session's list are emptied, so each case's order is the
        // only row, at index 0.
        app.state.orders = model::OrderList({});
        app.session_orders = {};
        model::Order working = order("5403", "AAPL", "WORKING", "2025-01-01T09:00:00Z");
        working.side = c.side;
        working.quantity = c.quantity;
        fixture.add_order(working);
        app.orders_table.selected = 0;
        // A fresh expectation for each case, so each cancel must happen exactly once with the same
        // id.
        EXPECT_CALL(broker, cancel_order("ACC1", "5403")).WillOnce(Return(std::string("ok")));
        normal_key(app, ch(U'x'));
        EXPECT_EQ(app.status_message, c.status);
    }
}

TEST_F(CancelKey, AnOrderWithAnEmptyKeyHasNoId) {
    model::Order keyless = order("", "AAPL", "WORKING", "t");
    keyless.orderId = "42";  // the chain id wins even when it is empty
    // The entry goes straight into the session's orders under the key "x", without passing through
    // the state, so the only id the order carries is its orderId.
    app.session_orders.emplace("x", SessionOrder{std::make_shared<const model::Order>(keyless), {}});
    app.orders_table.selected = 0;
    EXPECT_CALL(broker, cancel_order).Times(0);
    normal_key(app, ch(U'x'));
    EXPECT_EQ(app.status_message, "No order ID");
}

// The app starts with the positions table focused, so "x" closes a position here.
TEST(CloseKey, ClosesTheSelectedPositionOrExplainsWhyNot) {
    ConnectedApp fixture;
    App& app = fixture.app;
    Broker& broker = *fixture.broker;
    normal_key(app, ch(U'x'));
    EXPECT_EQ(app.status_message, "No position selected — use ↑↓ to select");

    // A position with no symbol, known only by the code in its key; the close call gets that code
    // in both of the last two arguments, and the status names it.
    model::Position by_code = position(std::nullopt, 5.0);
    by_code.positionKey = model::PositionKey{std::nullopt, "CODE-9"};
    // The third position has an empty symbol, which must stop the close with a status.
    app.state.positions = {position("AAPL", 3.0, "U1"), by_code, position("", 1.0)};

    normal_key(app, ch(U'x'));  // nothing selected: nothing is closed
    EXPECT_EQ(app.status_message, "No position selected — use ↑↓ to select");

    app.positions_table.selected = 0;
    // The first argument is left to any value; only the account and the symbol are checked.
    EXPECT_CALL(broker, close_position(_, "U1", "AAPL")).WillOnce(Return(std::string("done")));
    normal_key(app, ch(U'x'));
    // A long position of 3 is closed with SELL ×3, and the broker's answer follows the arrow.
    EXPECT_EQ(app.status_message, "Closing AAPL SELL ×3 → done") << "with what the broker says it sent";

    app.positions_table.selected = 1;
    EXPECT_CALL(broker, close_position(_, "CODE-9", "CODE-9")).WillOnce(Return(std::unexpected(http("closed"))));
    normal_key(app, ch(U'x'));
    EXPECT_EQ(app.status_message, "Close error (CODE-9 SELL ×5): HTTP error: closed");

    app.positions_table.selected = 2;
    normal_key(app, ch(U'x'));
    EXPECT_EQ(app.status_message, "No symbol for position");
}

// "r" on both kinds of broker, with a journal whose channel the test reads.
class RefreshKey : public ::testing::Test {
protected:
    void SetUp() override {
        app.state.current_account = account("ACC1", true);
        // A seeded OLD position shows whether a refresh replaced the positions or kept them.
        app.state.positions = {position("OLD", 1.0)};
        // The logger takes the sending end, so only the receiver stays in the fixture.
        app.order_logger.emplace(journal::OrderLogger(std::move(journal.first)));
    }
    // Drains every event waiting on the channel; try_recv returns empty once nothing is left.
    std::vector<journal::LogEvent> journalled() {
        std::vector<journal::LogEvent> events;
        while (auto event = journal.second.try_recv()) events.push_back(std::move(*event));
        return events;
    }

    ConnectedApp fixture;
    App& app = fixture.app;
    Broker& broker = *fixture.broker;
    std::pair<model::Sender<journal::LogEvent>, model::Receiver<journal::LogEvent>> journal = model::make_channel<journal::LogEvent>();
};

// A broker that provides snapshots has its positions and orders replaced, the orders synced into
// the session, and one Orders event journalled for the current account.
TEST_F(RefreshKey, SnapshotBrokerListsAreAppliedJournalledAndSynced) {
    ON_CALL(broker, provides_snapshots()).WillByDefault(Return(true));
    EXPECT_CALL(broker, get_positions())
        .WillOnce(Return(std::vector<model::Position>{position("AAPL", 10.0)}));
    EXPECT_CALL(broker, get_orders())
        .WillOnce(Return(std::vector<model::Order>{order("o1", "AAPL", "WORKING", "t")}));
    // The history window must start at the New York local day's start for the same `to` instant,
    // and end at `to`.
    EXPECT_CALL(broker, request_order_history(_, _)).WillOnce([](std::int64_t from, std::int64_t to) {
        EXPECT_LE(from, to);
        EXPECT_EQ(from, local_day_start_ms("America/New_York", to));
        return model::Result<void>{};
    });
    normal_key(app, ch(U'r'));
    EXPECT_EQ(app.status_message, "Refreshed");
    ASSERT_EQ(app.state.positions.size(), 1u);
    EXPECT_EQ(app.state.positions[0].symbol, "AAPL");
    EXPECT_EQ(app.state.orders.size(), 1u);
    EXPECT_TRUE(app.session_orders.contains("o1"));
    std::vector<journal::LogEvent> events = journalled();
    ASSERT_EQ(events.size(), 1u);
    const auto& logged = std::get<journal::LogEvent::Orders>(events[0].payload);
    EXPECT_EQ(logged.account_id, "ACC1");
    ASSERT_EQ(logged.orders.size(), 1u);
    EXPECT_EQ(logged.orders[0].orderChainId, "o1");
}

// The empty answers from a stream-only broker are never applied: the OLD position and the one
// order stay, nothing is journalled, and order history is still requested once.
TEST_F(RefreshKey, StreamOnlyBrokerKeepsTheListsAndStillRequestsHistory) {
    ON_CALL(broker, provides_snapshots()).WillByDefault(Return(false));
    ON_CALL(broker, get_positions()).WillByDefault(Return(std::vector<model::Position>{}));
    ON_CALL(broker, get_orders()).WillByDefault(Return(std::vector<model::Order>{}));
    fixture.add_order(order("o1", "OLD", "WORKING", "t"));
    EXPECT_CALL(broker, request_order_history(_, _)).Times(1);
    normal_key(app, ch(U'r'));
    EXPECT_EQ(app.status_message, "Refreshed");
    ASSERT_EQ(app.state.positions.size(), 1u);
    EXPECT_EQ(app.state.positions[0].symbol, "OLD");
    EXPECT_EQ(app.state.orders.size(), 1u);
    EXPECT_TRUE(journalled().empty());
}

// A positions failure stops before the orders and the history. In the second pass the positions
// are applied, then the orders fail, and the Times(0) expectation on history still holds.
TEST_F(RefreshKey, FailuresStopWhereTheyHappen) {
    ON_CALL(broker, provides_snapshots()).WillByDefault(Return(true));
    EXPECT_CALL(broker, get_positions()).WillOnce(Return(std::unexpected(http("p down"))));
    EXPECT_CALL(broker, request_order_history(_, _)).Times(0);
    normal_key(app, ch(U'r'));
    EXPECT_EQ(app.status_message, "Refresh error: HTTP error: p down");
    EXPECT_EQ(app.state.positions[0].symbol, "OLD");

    EXPECT_CALL(broker, get_positions()).WillOnce(Return(std::vector<model::Position>{position("NEW", 1.0)}));
    EXPECT_CALL(broker, get_orders()).WillOnce(Return(std::unexpected(http("o down"))));
    normal_key(app, ch(U'r'));
    EXPECT_EQ(app.status_message, "Refresh error: HTTP error: o down");
    EXPECT_EQ(app.state.positions[0].symbol, "NEW");  // the positions stay applied
    EXPECT_TRUE(journalled().empty());
}

// A failed history request leaves the status at "Refreshed"; its error only reaches the debug log
// text.
TEST_F(RefreshKey, AFailedHistoryRequestOnlyReachesTheDebugLog) {
    DebugLogCapture log;
    EXPECT_CALL(broker, request_order_history(_, _)).WillOnce(Return(std::unexpected(http("nope"))));
    normal_key(app, ch(U'r'));
    EXPECT_EQ(app.status_message, "Refreshed");
    EXPECT_EQ(log.text(), "request_order_history failed: HTTP error: nope\n");
}

// A connected app calls the broker's disconnect once. An app that is only connecting, with no
// broker, just has its connecting flag cleared, and both report the same status.
TEST(DisconnectKey, DisconnectsWhenConnectedOrConnecting) {
    ConnectedApp fixture;
    EXPECT_CALL(*fixture.broker, disconnect()).Times(1);
    normal_key(fixture.app, ch(U'd'));
    EXPECT_EQ(fixture.app.status_message, "Disconnected");
    EXPECT_FALSE(fixture.app.connected());

    App connecting;
    connecting.connecting = true;
    normal_key(connecting, ch(U'd'));
    EXPECT_EQ(connecting.status_message, "Disconnected");
    EXPECT_FALSE(connecting.connecting);
}

// Skipped outside a test keyring, since building the editor reads the credential store. The stale
// base_url must be replaced by the config's value, with focus on field 0.
TEST(SettingsKey, EscOpensTheEditorBuiltFromTheConfiguration) {
    if (!have_test_keyring()) GTEST_SKIP() << "reads the credential store; runs inside scripts/with-test-keyring";
    App app;
    app.config.broker.base_url = "https://dx.example";
    app.config_editor.base_url = "stale";
    normal_key(app, named(ui::Key::Esc));
    EXPECT_EQ(app.mode, Mode::ConfigEditor);
    EXPECT_EQ(app.config_editor.base_url, "https://dx.example");
    EXPECT_EQ(app.config_editor.focus, 0);
}

}  // namespace
}  // namespace kelvaro::app
