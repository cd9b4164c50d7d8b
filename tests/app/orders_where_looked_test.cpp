// Trading keys act on what the trader saw: the account on screen (and not
// while a switch is on its way), the position as it stands (never a second
// close, whole shares), the side of the quote the order is priced from, and
// the selected row by its identity.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/main_keys.hpp"
#include "app/popups/account_picker.hpp"
#include "app/session/account_switch_wait.hpp"
#include "app/trading/close_guard.hpp"
#include "app/trading/hotkeys.hpp"
#include "app/trading/risk_guard.hpp"
#include "app/trading/selection.hpp"
#include "scripted_broker.hpp"

namespace kelvaro::app {
namespace {

using namespace testing;
using ::testing::_;
using ::testing::DoubleEq;
using ::testing::Field;
using ::testing::Return;

class OrdersWhereLooked : public ::testing::Test {
protected:
    void SetUp() override {
        app.state.accounts = {account("ACC1", true), account("ACC2", true)};
        app.config.hotkeys = {{"Shift+!", "limit_buy", 1.0, std::nullopt},
                              {"Shift+C", "close_half", std::nullopt, std::nullopt},
                              {"Shift+X", "close_position", std::nullopt, std::nullopt}};
        fixture.add_quote(quote("AAPL", 10.0, 10.1, 10.05));
        app.active_symbol = "AAPL";
        ON_CALL(broker, switch_account).WillByDefault(Return(model::Result<void>{}));
    }
    void pick(std::size_t index) {
        app.mode = Mode::AccountPicker;
        app.picker_index = index;
        picker_key(app, named(ui::Key::Enter));
    }
    void hold(double quantity) { app.state.positions = {position("AAPL", quantity, "P-AAPL")}; }
    ConnectedApp fixture;
    App& app = fixture.app;
    Broker& broker = *fixture.broker;
};

// From the switch until the new account's positions, orders and metrics are
// on screen, no trading key sends anything; then orders carry the new account.
TEST_F(OrdersWhereLooked, TradingKeysWaitForTheSwitchedAccountAndThenCarryIt) {
    hold(100);
    app.focus = Focus::Positions;
    select_row(app, 0);
    pick(1);
    EXPECT_CALL(broker, place_order).Times(0);
    EXPECT_CALL(broker, close_position).Times(0);
    for (const ui::KeyEvent& key : {ch(U'!', ui::Shift), ch(U'C', ui::Shift), ch(U'X', ui::Shift), ch(U'x')}) {
        normal_key(app, key);
        EXPECT_THAT(app.status_message, HasSubstr("refused: switching to ACC2")) << app.status_message;
    }
    ::testing::Mock::VerifyAndClearExpectations(&broker);

    app.state.apply(model::event::AccountSwitched{"ACC2"});
    for (model::BrokerEvent event : std::vector<model::BrokerEvent>{model::event::Positions{"ACC2", {}},
                                                                    model::event::Orders{"ACC2", {}},
                                                                    model::event::Metrics{{}, "ACC2"}}) {
        EXPECT_TRUE(trading_hold(app));
        note_switch_progress(app, event);
        app.state.apply(std::move(event));
    }
    check_account_switch(app, std::chrono::steady_clock::now());
    EXPECT_EQ(app.status_message, "Switched to ACC2");
    EXPECT_CALL(broker, place_order(Field(&model::KeyContext::account_id, "ACC2"), "AAPL", "BUY", DoubleEq(1.0), _,
                                    _, _, _, _, _))
        .WillOnce(Return(std::string("ok")));
    normal_key(app, ch(U'!', ui::Shift));
}

// A broker that lists positions and orders on request (IBKR) has them asked
// by the switch itself, not left to its next poll.
TEST_F(OrdersWhereLooked, ASwitchAsksASnapshotBrokerForTheNewAccountsListsAtOnce) {
    hold(100);
    ON_CALL(broker, provides_snapshots).WillByDefault(Return(true));
    EXPECT_CALL(broker, get_positions).WillOnce(Return(std::vector<model::Position>{position("MSFT", 7.0, "P-M")}));
    EXPECT_CALL(broker, get_orders).WillOnce(Return(std::vector<model::Order>{}));
    pick(1);
    EXPECT_EQ(app.state.current_account_id(), "ACC2");
    ASSERT_EQ(app.state.positions.size(), 1u);
    EXPECT_EQ(app.state.positions.front().symbol, "MSFT");
    ASSERT_TRUE(app.account_switch);
    EXPECT_TRUE(app.account_switch->positions && app.account_switch->orders);
    EXPECT_FALSE(app.account_switch->metrics);
}

// A switch that never completes pauses trading in red; picking an account
// is the way out.
TEST_F(OrdersWhereLooked, ASwitchThatDoesNotCompletePausesTradingUntilAnAccountIsPicked) {
    pick(1);
    check_account_switch(app, std::chrono::steady_clock::now() + kAccountSwitchLimit + std::chrono::seconds(1));
    EXPECT_TRUE(app.status_alert);
    EXPECT_EQ(app.status_message,
              "Switch to ACC2 incomplete after 10 s (no positions, orders, metrics): trading paused, press a to choose");
    EXPECT_CALL(broker, place_order).Times(0);
    normal_key(app, ch(U'!', ui::Shift));
    EXPECT_THAT(app.status_message, HasSubstr("refused: Switch to ACC2 incomplete"));
    ::testing::Mock::VerifyAndClearExpectations(&broker);

    pick(0);  // the account on screen: trade it
    EXPECT_EQ(app.status_message, "Trading on ACC1");
    EXPECT_CALL(broker, place_order(Field(&model::KeyContext::account_id, "ACC1"), _, _, _, _, _, _, _, _, _))
        .WillOnce(Return(std::string("ok")));
    normal_key(app, ch(U'!', ui::Shift));
}

// After a reconnect the session opens the configured account: the program
// goes back to the one in use, or pauses trading when it cannot.
TEST_F(OrdersWhereLooked, AReconnectReturnsToTheAccountInUseOrPausesTrading) {
    EXPECT_CALL(broker, switch_account("ACC2")).WillOnce(Return(model::Result<void>{}));
    return_to_account(app, "ACC2");
    EXPECT_EQ(app.status_message, "Switching to ACC2 — waiting for its positions, orders and metrics");
    ASSERT_TRUE(app.account_switch);
    ::testing::Mock::VerifyAndClearExpectations(&broker);

    app.account_switch.reset();
    EXPECT_CALL(broker, switch_account("ACC2")).WillOnce(Return(std::unexpected(model::Error::http("denied"))));
    return_to_account(app, "ACC2");
    EXPECT_TRUE(app.status_alert);
    EXPECT_EQ(app.status_message, "Reconnected to ACC1, not ACC2: trading paused, press a to choose");
    ::testing::Mock::VerifyAndClearExpectations(&broker);

    app.trading_paused.reset();
    EXPECT_CALL(broker, switch_account).Times(0);
    return_to_account(app, "GONE");
    EXPECT_EQ(app.status_message, "Reconnected to ACC1, not GONE: trading paused, press a to choose");
    EXPECT_CALL(broker, place_order).Times(0);
    normal_key(app, ch(U'!', ui::Shift));
}

struct CloseCase {
    const char* name;
    double held;
    std::optional<model::Order> working;  // on the session's orders
    double expected_half;                 // 0: refused
};

// Close half sends whole shares and never a second reducing order while one
// is working or a close is on its way.
TEST_F(OrdersWhereLooked, CloseHalfSendsWholeSharesAndNeverTwiceAgainstAWorkingClose) {
    model::Order working_sell = order("5403", "AAPL", "WORKING", "t");
    working_sell.side = "SELL";
    working_sell.quantity = 50;
    model::Order working_buy = working_sell;
    working_buy.orderChainId = "5404";
    working_buy.side = "BUY";
    const std::vector<CloseCase> cases{
        {"odd long", 49, std::nullopt, 24},
        {"one share", 1, std::nullopt, 1},
        {"odd short", -7, std::nullopt, 3},
        {"a working sell reduces the long", 100, working_sell, 0},
        {"a working buy does not reduce the long", 100, working_buy, 50},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        app.session_orders.clear();
        app.state.orders = model::OrderList{};
        app.pending_closes.clear();
        if (c.working) fixture.add_order(*c.working);
        hold(c.held);
        if (c.expected_half > 0) {
            EXPECT_CALL(broker, place_order(_, "AAPL", c.held > 0 ? "SELL" : "BUY", DoubleEq(c.expected_half), _, _,
                                            _, _, _, _))
                .WillOnce(Return(std::string("ok")));
        } else {
            EXPECT_CALL(broker, place_order).Times(0);
        }
        normal_key(app, ch(U'C', ui::Shift));
        if (c.expected_half == 0) {
            EXPECT_THAT(app.status_message, HasSubstr("order 5403 SELL ×50 is working"));
        }
        // The second press finds the first close on its way.
        EXPECT_CALL(broker, place_order).Times(0);
        normal_key(app, ch(U'C', ui::Shift));
        EXPECT_THAT(app.status_message, HasSubstr("refused"));
        ::testing::Mock::VerifyAndClearExpectations(&broker);
    }
}

// x held down (or x after a close hotkey) closes once; the position's size
// changing on screen ends the hold, a refusal by the broker too.
TEST_F(OrdersWhereLooked, ACloseIsSentOnceUntilThePositionChanges) {
    hold(100);
    app.focus = Focus::Positions;
    select_row(app, 0);
    EXPECT_CALL(broker, close_position(_, "P-AAPL", "AAPL")).WillOnce(Return(std::string("")));
    normal_key(app, ch(U'x'));
    normal_key(app, ch(U'x'));
    EXPECT_EQ(app.status_message,
              "Close of AAPL refused: a close was already sent — wait for the position to change");
    normal_key(app, ch(U'X', ui::Shift));
    EXPECT_THAT(app.status_message, HasSubstr("a close was already sent"));
    ::testing::Mock::VerifyAndClearExpectations(&broker);

    hold(40);  // partly filled
    follow_pending_closes(app, std::chrono::steady_clock::now());
    EXPECT_CALL(broker, close_position).WillOnce(Return(std::unexpected(model::Error::http("HTTP 409 from u: no"))));
    normal_key(app, ch(U'x'));
    EXPECT_TRUE(app.pending_closes.empty());  // refused: nothing was sent
}

// The selected order or position is found by its identity when the key
// comes: rows moved by an update since never make x act on a neighbour.
TEST_F(OrdersWhereLooked, XActsOnTheSelectedIdentityNotTheRowNumber) {
    app.state.positions = {position("AAPL", 10.0, "P-AAPL"), position("MSFT", 5.0, "P-MSFT")};
    app.focus = Focus::Positions;
    select_row(app, 1);
    app.state.positions = {position("MSFT", 5.0, "P-MSFT"), position("AAPL", 10.0, "P-AAPL")};  // re-sorted
    EXPECT_CALL(broker, close_position(_, "P-MSFT", "MSFT")).WillOnce(Return(std::string("")));
    normal_key(app, ch(U'x'));
    ::testing::Mock::VerifyAndClearExpectations(&broker);

    app.state.positions = {position("AAPL", 10.0, "P-AAPL")};  // the selected one is gone
    EXPECT_CALL(broker, close_position).Times(0);
    normal_key(app, ch(U'x'));
    EXPECT_EQ(app.status_message, "No position selected — use ↑↓ to select");
}

struct SideCase {
    const char* name;
    model::PriceQuote quote;
    const char* status;
};

// A buy needs an ask, a sell a bid: never the last trade, never IBKR's -1.
TEST_F(OrdersWhereLooked, APriceHotkeyNeedsTheSideItIsPricedFrom) {
    app.config.hotkeys.push_back({"Shift+S", "limit_sell", 1.0, std::nullopt});
    EXPECT_CALL(broker, place_order).Times(0);
    const std::vector<SideCase> cases{
        {"no ask", quote("AAPL", 10.0, std::nullopt, 10.05), "No ask for AAPL"},
        {"ask -1", quote("AAPL", 10.0, -1.0, 10.05), "No ask for AAPL"},
    };
    for (const SideCase& c : cases) {
        fixture.add_quote(c.quote);
        normal_key(app, ch(U'!', ui::Shift));
        EXPECT_EQ(app.status_message, c.status) << c.name;
    }
    fixture.add_quote(quote("AAPL", std::nullopt, 10.1, 10.05));
    normal_key(app, ch(U'S', ui::Shift));
    EXPECT_EQ(app.status_message, "No bid for AAPL");
}

// With a value limit set, an order that cannot be valued (a market order
// without the quote's side) is refused, not let through.
TEST(RiskAtKey, AnOrderThatCannotBeValuedIsRefusedUnderAValueLimit) {
    model::AppState state;
    config::RiskConfig risk;
    EXPECT_FALSE(risk_refusal(risk, state, "AAPL", true, 5, std::nullopt));
    risk.max_order_value = 1000;
    EXPECT_EQ(risk_refusal(risk, state, "AAPL", true, 5, std::nullopt),
              "no ask for AAPL to value the order with (max_order_value 1000)");
    EXPECT_FALSE(risk_refusal(risk, state, "AAPL", true, 5, 100.0));
}

// A job the worker reaches after order_max_delay_ms is dropped, and says so.
TEST_F(OrdersWhereLooked, AnOrderNotSentInTimeIsDroppedAndSaysSo) {
    app.config.tui.order_max_delay_ms = 20;
    ASSERT_TRUE(app.worker.start_thread());
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate->get_future().share();
    EXPECT_CALL(broker, search_symbol).WillOnce([opened](const std::string&) {
        opened.wait();
        return model::Result<std::vector<model::SymbolSuggest>>{};
    });
    EXPECT_CALL(broker, place_order).Times(0);
    app.worker.submit("slow", [handle = app.handle]() -> BrokerWorker::Completion {
        (void)handle->search_symbol("A");
        return {};
    }, app);
    normal_key(app, ch(U'!', ui::Shift));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    gate->set_value();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (app.worker.busy() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    app.worker.apply_completions(app);
    EXPECT_EQ(app.status_message, "Buy AAPL ×1 @ 10.10 dropped: not sent within 20 ms of the key");
    EXPECT_TRUE(app.orders_in_flight.empty());
    app.worker.stop();
}

// An order answered "outcome unknown" holds the symbol until the order
// stream shows an order for it (or the hold ends): a second press sends nothing.
TEST_F(OrdersWhereLooked, AnUnknownOutcomeHoldsTheSymbolUntilTheStreamShowsAnOrder) {
    EXPECT_CALL(broker, place_order)
        .WillOnce(Return(std::unexpected(model::Error::http("outcome unknown — check the orders table (HTTP 502)"))));
    normal_key(app, ch(U'!', ui::Shift));
    normal_key(app, ch(U'!', ui::Shift));
    EXPECT_EQ(app.status_message, "Order for AAPL has an unknown outcome — check the orders table");
    ::testing::Mock::VerifyAndClearExpectations(&broker);

    fixture.add_order(order("9001", "AAPL", "WORKING", "t"));
    EXPECT_CALL(broker, place_order).WillOnce(Return(std::string("ok")));
    normal_key(app, ch(U'!', ui::Shift));
}

}  // namespace
}  // namespace kelvaro::app

namespace kelvaro::app {
namespace {

// After "/" makes another symbol active, the highlight of a row of the old
// symbol goes: x acts on nothing rather than on a symbol the other keys no
// longer use.
TEST(OneActiveSymbol, AHighlightOfAnotherSymbolIsClearedWhenTheActiveSymbolChanges) {
    testing::ConnectedApp fixture;
    App& app = fixture.app;
    app.state.positions = {testing::position("AAPL", 10.0, "P-AAPL"), testing::position("MSFT", 5.0, "P-MSFT")};
    app.focus = Focus::Positions;
    select_row(app, 0);
    ASSERT_EQ(app.active_symbol, "AAPL");
    follow_selections(app);
    EXPECT_EQ(app.positions_table.selected, 0u) << "the highlight of the active symbol stays";
    app.active_symbol = "MSFT";  // as the symbol prompt sets it
    follow_selections(app);
    EXPECT_FALSE(app.positions_table.selected);
    EXPECT_FALSE(app.selected_position);
    EXPECT_CALL(*fixture.broker, close_position).Times(0);
    normal_key(app, testing::ch(U'x'));
    EXPECT_EQ(app.status_message, "No position selected — use ↑↓ to select");
}

}  // namespace
}  // namespace kelvaro::app
