// Keys that act only on what the trader saw: the highlight follows its order
// or position through re-sorts, the active symbol moves only on a key, pasted
// text never fires a key, a held key fires once, prices go out on the tick,
// and the form's price follows its symbol and side.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/main_keys.hpp"
#include "app/main_loop.hpp"
#include "app/trading/hotkeys.hpp"
#include "app/trading/order_entry.hpp"
#include "app/trading/selection.hpp"
#include "scripted_broker.hpp"

namespace kelvaro::app {
namespace {

using namespace testing;
using ::testing::_;
using ::testing::DoubleEq;
using ::testing::Optional;
using ::testing::Return;

// A working buy of 5.
model::Order working_buy(std::string key, std::string symbol, std::string time) {
    // testing::order gives key, symbol, status and time. The side and quantity are set here.
    model::Order result = testing::order(std::move(key), std::move(symbol), "WORKING", std::move(time));
    result.side = "BUY";
    result.quantity = 5.0;
    return result;
}

class SafeKeys : public ::testing::Test {
protected:
    void SetUp() override {
        // The 300 ms guard is what AHeldHotkeyPlacesOneOrder measures against.
        app.config.tui.repeat_guard_ms = 300;
        // AAPL bid 10.00 and ask 10.10, MSFT bid 400.00 and ask 400.50. The form tests below read
        // these as the default prices.
        fixture.add_quote(quote("AAPL", 10.00, 10.10, 10.05));
        fixture.add_quote(quote("MSFT", 400.00, 400.50, 400.20));
    }
    // Orders arrive as a new list and the loop step runs, as after an event.
    void orders_become(std::vector<model::Order> orders) {
        app.state.orders = std::move(orders);
        app.sync_session_orders();
        follow_selections(app);
    }

    // fixture is declared before app and broker, and members are initialised in declaration order,
    // so these references bind to an object that already exists.
    ConnectedApp fixture;
    App& app = fixture.app;
    Broker& broker = *fixture.broker;
};

TEST_F(SafeKeys, TheHighlightFollowsItsOrderWhenAnUpdateResortsTheTable) {
    orders_become({working_buy("A", "AAPL", "2025-01-01T10:00:00Z"), working_buy("B", "MSFT", "2025-01-01T11:00:00Z")});
    app.focus = Focus::Orders;
    // select_row also sets the active symbol and the selected order key from the row.
    select_row(app, 1);  // newest first: row 1 is A (AAPL)
    ASSERT_EQ(app.selected_order_key, "A");
    EXPECT_EQ(app.active_symbol, "AAPL");

    // A's update makes it the newest: it moves to row 0, and so does the highlight.
    orders_become({working_buy("A", "AAPL", "2025-01-01T12:00:00Z"), working_buy("B", "MSFT", "2025-01-01T11:00:00Z")});
    EXPECT_EQ(app.orders_table.selected, 0u);
    EXPECT_CALL(broker, cancel_order(_, "A")).WillOnce(Return(std::string("ok")));
    normal_key(app, ch(U'x'));
    // The status names the order by key, side, symbol and quantity.
    EXPECT_EQ(app.status_message, "Cancelling A BUY AAPL ×5") << "names what it acted on";
    EXPECT_EQ(app.active_symbol, "AAPL") << "the list changed, the active symbol did not";
}

TEST_F(SafeKeys, AGoneOrderOrPositionLeavesNothingSelectedAndXDoesNothing) {
    orders_become({testing::order("A", "AAPL", "WORKING", "t1"), testing::order("B", "MSFT", "WORKING", "t2")});
    app.focus = Focus::Orders;
    // By time, "t2" is newer than "t1", so row 0 holds B, which is then erased.
    select_row(app, 0);
    app.session_orders.erase("B");
    follow_selections(app);
    EXPECT_FALSE(app.orders_table.selected) << "no jump to a neighbour";
    EXPECT_CALL(broker, cancel_order).Times(0);
    normal_key(app, ch(U'x'));
    EXPECT_EQ(app.status_message, "No order selected — use ↑↓ to select");

    app.focus = Focus::Positions;
    app.state.positions = {position("AAPL", 10.0, "P-AAPL"), position("MSFT", 5.0, "P-MSFT")};
    select_row(app, 1);
    // The same positions in swapped order: the highlight moves to MSFT's new row 0.
    app.state.positions = {position("MSFT", 5.0, "P-MSFT"), position("AAPL", 10.0, "P-AAPL")};
    follow_selections(app);
    EXPECT_EQ(app.positions_table.selected, 0u) << "the position moved up, the highlight with it";
    // With MSFT gone, nothing is selected, and x neither closes anything nor jumps to a neighbour.
    app.state.positions = {position("AAPL", 10.0, "P-AAPL")};
    follow_selections(app);
    EXPECT_FALSE(app.positions_table.selected);
    EXPECT_CALL(broker, close_position).Times(0);
    normal_key(app, ch(U'x'));
    EXPECT_EQ(app.status_message, "No position selected — use ↑↓ to select");
}

TEST_F(SafeKeys, PastedTextNeverFiresAHotkeyAndFillsTheFocusedField) {
    app.active_symbol = "AAPL";
    EXPECT_CALL(broker, place_order).Times(0);
    // A paste in Normal mode neither places an order nor opens the form.
    handle_key(app, ui::KeyEvent::paste("!!!"));
    EXPECT_EQ(app.mode, Mode::Normal);

    open_order_entry(app, OrderSide::Buy);
    ASSERT_EQ(app.order_entry.focus, kOeQty);
    // "25\n!" is refused whole, while "25\n" is accepted with its trailing newline dropped.
    handle_key(app, ui::KeyEvent::paste("25\n!"));
    EXPECT_EQ(app.order_entry.qty, "") << "a paste that is no plain number is refused whole";
    handle_key(app, ui::KeyEvent::paste("25\n"));
    EXPECT_EQ(app.order_entry.qty, "25");
}

TEST_F(SafeKeys, AHeldHotkeyPlacesOneOrder) {
    app.active_symbol = "AAPL";
    app.config.hotkeys = {{"Shift+!", "limit_buy", 1.0, std::nullopt}};
    EXPECT_CALL(broker, place_order).WillOnce(Return(std::string("ok")));
    // Five presses inside the 300 ms guard place only one order.
    for (int repeat = 0; repeat < 5; ++repeat) normal_key(app, ch(U'!', ui::Shift));
    ::testing::Mock::VerifyAndClearExpectations(&broker);

    // A new press after the guard time is a new order.
    app.last_trading_at -= std::chrono::milliseconds(301);
    EXPECT_CALL(broker, place_order).WillOnce(Return(std::string("ok")));
    normal_key(app, ch(U'!', ui::Shift));
}

TEST_F(SafeKeys, HotkeyPricesGoOutOnTheTickAndShowAsSent) {
    app.active_symbol = "AAPL";
    // The new quote puts bid and ask at 9.80.
    fixture.add_quote(quote("AAPL", 9.80, 9.80, std::nullopt));
    app.config.hotkeys = {{"Alt+1", "limit_sell", 1.0, 0.05}, {"Alt+2", "limit_buy", 1.0, 0.004}};
    // The sell is 9.80 + 0.05 = 9.85. The reply's orderId and status are then quoted in the status
    // line.
    EXPECT_CALL(broker, place_order(_, "AAPL", "SELL", DoubleEq(1.0), "LIMIT", Optional(DoubleEq(9.85)), _, _, _, _))
        .WillOnce(Return(std::string(R"({"orderId":5401,"status":"WORKING"})")));
    normal_key(app, ch(U'1', ui::Alt));
    EXPECT_EQ(app.status_message, "Sell AAPL ×1 @ 9.85 → order 5401 WORKING");
    EXPECT_TRUE(std::ranges::any_of(app.messages.entries(), [](const LogEntry& entry) {
        return entry.text.find(R"("orderId":5401)") != std::string::npos;
    })) << "the full answer is in the message log";
    // 9.804 is no tick: a buy rounds down.
    EXPECT_CALL(broker, place_order(_, "AAPL", "BUY", DoubleEq(1.0), "LIMIT", Optional(DoubleEq(9.80)), _, _, _, _))
        .WillOnce(Return(std::string("ok")));
    // 9.80 + 0.004 = 9.804 is not on a tick, and a buy rounds down to 9.80.
    normal_key(app, ch(U'2', ui::Alt));
}

TEST_F(SafeKeys, TheFormRefillsItsPriceWhenSymbolOrSideChangeUnlessTyped) {
    app.active_symbol = "AAPL";
    open_order_entry(app, OrderSide::Buy);
    EXPECT_EQ(app.order_entry.price, "10.10") << "the ask of a buy";
    app.order_entry.focus = kOeSide;
    // Right on the side field turns the buy into a sell, and the untyped price refills to the bid.
    order_entry_key(app, named(ui::Key::Right));
    EXPECT_EQ(app.order_entry.price, "10.00") << "the bid once it is a sell";

    app.order_entry.focus = kOeSymbol;
    // Four Backspaces clear "AAPL". The loop then skips the terminating 0 of the U"MSFT" array.
    for (int i = 0; i < 4; ++i) order_entry_key(app, named(ui::Key::Backspace));
    for (const char32_t c : U"MSFT") if (c != 0) order_entry_key(app, ch(c));
    EXPECT_EQ(app.order_entry.price, "400.00") << "the new symbol's bid, not AAPL's";

    app.order_entry.focus = kOePrice;
    // Backspace then '1' turns "400.00" into "400.01". That counts as typed, so a later side
    // change keeps it.
    order_entry_key(app, named(ui::Key::Backspace));
    order_entry_key(app, ch(U'1'));
    app.order_entry.focus = kOeSide;
    order_entry_key(app, named(ui::Key::Right));
    EXPECT_EQ(app.order_entry.price, "400.01") << "a typed price stays";
}

// The fat-finger guard: a hotkey past a limit never sends; the form sends
// only on a second Enter within 3 s for the very same order.
TEST_F(SafeKeys, OrdersPastARiskLimitAreRefusedWithTheLimitNamed) {
    // A guard of 0 lets each case's press go through, even though they come within milliseconds.
    app.config.tui.repeat_guard_ms = 0;
    app.active_symbol = "AAPL";
    struct Case {
        config::RiskConfig risk;
        double quantity;
        double offset;
        std::string status;
    };
    const std::vector<Case> cases = {
        {{.max_order_quantity = 10.0}, 11.0, 0.0, "Buy AAPL refused: quantity 11 is above max_order_quantity 10"},
        {{.max_order_value = 1000.0}, 100.0, 0.0, "Buy AAPL refused: order value 1010.00 is above max_order_value 1000"},
        {{.max_price_distance_pct = 5.0}, 1.0, 1.0,
         "Buy AAPL refused: price 11.1 is 9.9 % from the quote 10.1 (max_price_distance_pct 5)"},
    };
    EXPECT_CALL(broker, place_order).Times(0);
    for (const Case& c : cases) {
        app.config.risk = c.risk;
        app.config.hotkeys = {{"Shift+!", "limit_buy", c.quantity, c.offset}};
        normal_key(app, ch(U'!', ui::Shift));
        EXPECT_EQ(app.status_message, c.status);
    }
}

TEST_F(SafeKeys, TheFormSendsPastALimitOnlyOnASecondEnterForTheSameOrder) {
    app.config.tui.repeat_guard_ms = 0;  // the Enters of this test come faster than a person's
    app.config.risk.max_order_quantity = 10.0;
    app.active_symbol = "AAPL";
    open_order_entry(app, OrderSide::Buy);
    app.order_entry.qty = "50";
    // The first Enter over a limit only asks for confirmation.
    order_entry_key(app, named(ui::Key::Enter));
    EXPECT_EQ(app.order_entry.message,
              "Over a limit: quantity 50 is above max_order_quantity 10 — Enter again within 3 s to send");
    // Another order (a changed quantity) needs its own confirmation.
    app.order_entry.qty = "60";
    // Changing the quantity from 50 to 60 counts as a different order, so it asks again instead of
    // sending.
    order_entry_key(app, named(ui::Key::Enter));
    EXPECT_EQ(app.order_entry.message,
              "Over a limit: quantity 60 is above max_order_quantity 10 — Enter again within 3 s to send");
    ::testing::Mock::VerifyAndClearExpectations(&broker);
    EXPECT_CALL(broker, place_order(_, "AAPL", "BUY", DoubleEq(60.0), "LIMIT", _, _, _, _, _))
        .WillOnce(Return(std::string("ok")));
    // The second Enter for the same 60 order inside the window sends it.
    order_entry_key(app, named(ui::Key::Enter));
    EXPECT_EQ(app.order_entry.message, "Sent: ok");
    // A confirmation that came too late asks again.
    app.order_entry.confirm_until = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    app.order_entry.confirming = "stale";
    order_entry_key(app, named(ui::Key::Enter));
    EXPECT_EQ(app.order_entry.message,
              "Over a limit: quantity 60 is above max_order_quantity 10 — Enter again within 3 s to send");
}

}  // namespace
}  // namespace kelvaro::app
