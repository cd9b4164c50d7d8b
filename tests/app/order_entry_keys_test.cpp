// The order entry form: opening with prefill, typing, focus, toggles, and
// sending with its validation.

#include <gtest/gtest.h>

#include "app/session/connection.hpp"
#include "app/trading/order_entry.hpp"
#include "scripted_broker.hpp"

namespace kelvaro::app {
namespace {

using namespace testing;
using ::testing::_;
using ::testing::DoubleEq;
using ::testing::Eq;
using ::testing::Optional;
using ::testing::Return;

// Feeds each code point to order_entry_key as its own character key, so the text passes the same
// per-key filtering as a trader's typing, into whichever field form.focus names.
void type_into_form(App& app, std::u32string_view text) {
    for (char32_t c : text) order_entry_key(app, ch(c));
}

// The references are declared after fixture and so bind to it once it is built; assigning to form
// replaces the app's own form in place.
class OrderForm : public ::testing::Test {
protected:
    ConnectedApp fixture;
    App& app = fixture.app;
    Broker& broker = *fixture.broker;
    OrderEntry& form = app.order_entry;
};

// Focus on the Orders table with row 0 selected, so the form takes AAPL from the order, not the
// active MSFT.
TEST_F(OrderForm, OpensOnTheSelectedOrderWithTheQuotePrefilled) {
    fixture.add_order(order("o1", "AAPL", "WORKING", "t"));
    fixture.add_quote(quote("AAPL", 190.00, 190.12, 189.5));
    app.focus = Focus::Orders;
    app.orders_table.selected = 0;
    app.active_symbol = "MSFT";
    // The active symbol's quotes stay: it is still on screen.
    EXPECT_CALL(broker, subscribe_quotes(std::vector<std::string>{"AAPL", "MSFT"})).Times(1);
    // The form's symbol comes first in the subscription and the active one is kept after it.
    open_order_entry(app, OrderSide::Buy);
    EXPECT_EQ(app.mode, Mode::OrderEntry);
    EXPECT_EQ(form.symbol, "AAPL");
    // Focus 1 is the quantity field: with a symbol already filled, the form skips past the symbol
    // field.
    EXPECT_EQ(form.focus, 1);
    // The quote arguments run bid, ask, last, so a buy is prefilled from the ask 190.12, shown
    // with two decimals.
    EXPECT_EQ(form.price, "190.12");
    EXPECT_EQ(form.side, OrderSide::Buy);

    ::testing::Mock::VerifyAndClearExpectations(&broker);
    // Reopening as a sell prefills the bid; the trailing zeros of "190.00" show the two-decimal
    // formatting.
    open_order_entry(app, OrderSide::Sell);
    EXPECT_EQ(form.price, "190.00");
}

// One prefill row: the focused table, its selected row (none when empty), the active symbol, and
// the symbol the form should open with.
struct PrefillCase {
    Focus focus;
    std::optional<std::size_t> selected;
    std::optional<std::string> active;
    std::string symbol;
};

TEST_F(OrderForm, TakesTheSymbolFromTheSelectionElseTheActiveSymbol) {
    // The second position has an empty symbol, to check the fallback to the active symbol.
    app.state.positions = {position("TSLA", 1.0), position("", 1.0)};
    fixture.add_order(order("o1", "NVDA", "WORKING", "t"));
    for (const PrefillCase& c : std::vector<PrefillCase>{
             {Focus::Positions, 0, "MSFT", "TSLA"},
             {Focus::Positions, 1, "MSFT", "MSFT"},  // an empty symbol falls back
             {Focus::Positions, std::nullopt, "MSFT", "MSFT"},
             {Focus::Orders, 0, "MSFT", "NVDA"},
             {Focus::Orders, 5, std::nullopt, ""},
         }) {
        app.focus = c.focus;
        (c.focus == Focus::Orders ? app.orders_table : app.positions_table).selected = c.selected;
        app.active_symbol = c.active;
        open_order_entry(app, OrderSide::Buy);
        EXPECT_EQ(form.symbol, c.symbol);
        // A filled symbol puts focus on quantity (1); an empty one leaves it on the symbol field
        // (0). In the last case row 5 is past the only order and there is no active symbol, so the
        // symbol stays empty.
        EXPECT_EQ(form.focus, c.symbol.empty() ? 0 : 1);
        // No quote was added, so no price is prefilled whatever the symbol.
        EXPECT_EQ(form.price, "");  // no quotes
        // Both tables are reset so one case's selection cannot carry into the next.
        app.positions_table = {};
        app.orders_table = {};
    }
}

TEST_F(OrderForm, OpeningAgainResetsEveryField) {
    // With no active symbol and no selection, the form opens with an empty symbol, so nothing
    // needs a quote.
    app.active_symbol.reset();
    open_order_entry(app, OrderSide::Buy);
    // Every field is set away from its default, including message and focus 4, to prove reopening
    // clears them all.
    form = OrderEntry{"X", "5", "1.5", "Sent: ok", OrderSide::Buy, OrderKind::Market, TimeInForce::Gtc, 4};
    // An empty symbol must not trigger a quote subscription.
    EXPECT_CALL(broker, subscribe_quotes).Times(0);
    open_order_entry(app, OrderSide::Sell);
    OrderEntry expected;
    expected.side = OrderSide::Sell;
    // The reopened form equals a default one apart from the side just passed in.
    EXPECT_EQ(form, expected);
}

TEST_F(OrderForm, TypingFollowsEachFieldsRules) {
    open_order_entry(app, OrderSide::Buy);
    // The symbol field upper-cases "aapl" and keeps '.', digits, the space and the non-ASCII 'é'
    // as typed.
    type_into_form(app, U"aapl.1 é");
    EXPECT_EQ(form.symbol, "AAPL.1 é");
    // One Backspace removes the whole multi-byte 'é', not one byte of it.
    order_entry_key(app, named(ui::Key::Backspace));  // a whole character
    EXPECT_EQ(form.symbol, "AAPL.1 ");

    form.focus = 1;
    // The quantity field keeps only digits and '.': "1,5 x.2" becomes "15.2".
    type_into_form(app, U"1,5 x.2");
    EXPECT_EQ(form.qty, "15.2");
    form.focus = 2;
    // The price field drops the letter: "9a9" becomes "99".
    type_into_form(app, U"9a9");
    EXPECT_EQ(form.price, "99");
    order_entry_key(app, named(ui::Key::Backspace));
    EXPECT_EQ(form.price, "9");

    // Focus 3 is the side choice; typed letters change neither the side nor any text field.
    form.focus = 3;
    type_into_form(app, U"xs");
    EXPECT_EQ(form.side, OrderSide::Buy);
    EXPECT_EQ(form.qty, "15.2");
    // Backspace on a choice field leaves the price as it was.
    order_entry_key(app, named(ui::Key::Backspace));
    EXPECT_EQ(form.price, "9");
}

TEST_F(OrderForm, SpaceLeftAndRightFlipOnlyTheChoiceFields) {
    open_order_entry(app, OrderSide::Buy);
    form.focus = 1;
    // Left on a text field changes nothing, so the whole form is compared.
    order_entry_key(app, named(ui::Key::Left));
    EXPECT_EQ(form, (OrderEntry{"", "", "", "", OrderSide::Buy, OrderKind::Limit, TimeInForce::Day, 1}));

    form.focus = 3;
    // Space flips the two-valued side, and Left flips it back.
    order_entry_key(app, ch(U' '));
    EXPECT_EQ(form.side, OrderSide::Sell);
    order_entry_key(app, named(ui::Key::Left));
    EXPECT_EQ(form.side, OrderSide::Buy);
    form.focus = 4;
    // Focus 4 is the order type: Right moves Limit to Market.
    order_entry_key(app, named(ui::Key::Right));
    EXPECT_EQ(form.order_type, OrderKind::Market);
    form.focus = 5;
    // Focus 5 is the time in force: Space moves Day to Gtc.
    order_entry_key(app, ch(U' '));
    EXPECT_EQ(form.tif, TimeInForce::Gtc);
}

TEST_F(OrderForm, TabCyclesTheFieldsAndSubscribesTheTypedSymbol) {
    open_order_entry(app, OrderSide::Buy);
    std::vector<int> forward;
    // From the symbol field, six Tabs visit fields 1 to 5 and then wrap to 0.
    for (int i = 0; i < 6; ++i) {
        order_entry_key(app, named(ui::Key::Tab));
        forward.push_back(form.focus);
    }
    EXPECT_EQ(forward, (std::vector<int>{1, 2, 3, 4, 5, 0}));
    std::vector<int> backward;
    // Shift+Tab from 0 wraps to 5 and steps back down to 0.
    for (int i = 0; i < 6; ++i) {
        order_entry_key(app, named(ui::Key::Tab, ui::Shift));
        backward.push_back(form.focus);
    }
    EXPECT_EQ(backward, (std::vector<int>{5, 4, 3, 2, 1, 0}));

    // Focus is back on field 0, so the typing goes into the symbol.
    type_into_form(app, U"msft");
    // The quote exists before the Tab that subscribes, so the price can be filled as focus leaves
    // the symbol.
    fixture.add_quote(quote("MSFT", 300.0, 301.5, 300.7));
    EXPECT_CALL(broker, subscribe_quotes(std::vector<std::string>{"MSFT"})).Times(1);
    order_entry_key(app, named(ui::Key::Tab));
    // As a buy, the price comes from the ask: 301.5 becomes "301.50".
    EXPECT_EQ(form.price, "301.50");  // the quote fills the empty price after the key
}

// The form's symbol joins the active one: an adapter that stops the quotes
// of every symbol not listed keeps both flowing.
TEST_F(OrderForm, TheTypedSymbolIsSubscribedTogetherWithTheActiveOne) {
    app.active_symbol = "AAPL";
    open_order_entry(app, OrderSide::Buy);
    // The prefilled AAPL is cleared and focus put on the symbol field, so the typed text is the
    // whole symbol.
    form.symbol.clear();
    form.focus = 0;
    type_into_form(app, U"msft");
    // On leaving the field, the typed symbol is subscribed first and the active AAPL after it.
    EXPECT_CALL(broker, subscribe_quotes(std::vector<std::string>{"MSFT", "AAPL"})).Times(1);
    order_entry_key(app, named(ui::Key::Tab));
    // The symbol passed in comes first, then the form's MSFT; AAPL, both passed in and active,
    // appears once.
    EXPECT_EQ(quote_symbols_needed(app, "AAPL"), (std::vector<std::string>{"AAPL", "MSFT"}));
    app.mode = Mode::Normal;
    // Outside OrderEntry mode the form's MSFT is left out, and the active AAPL follows the passed
    // TSLA.
    EXPECT_EQ(quote_symbols_needed(app, "TSLA"), (std::vector<std::string>{"TSLA", "AAPL"}))
        << "a closed form needs no quote";
}

TEST_F(OrderForm, ADelayedQuoteIsNotPrefilled) {
    fixture.add_quote(quote("AAPL", 10.0, 10.1, 10.05));
    // The quote is marked delayed after it is added, so the stored quote carries the flag.
    app.state.quotes["AAPL"].delayed = true;
    app.active_symbol = "AAPL";
    open_order_entry(app, OrderSide::Buy);
    EXPECT_EQ(form.price, "");
    EXPECT_EQ(form.message, "No price prefill: the quote is DELAYED — type a price");
}

// The form opened on AAPL (ask 188.52) with the price field focused; a
// sequence of keys; what the field then reads and what Enter does.
struct TypingCase {
    const char* name;
    std::vector<ui::KeyEvent> keys;
    const char* field;
    std::optional<double> sent;  // the price of the order Enter sends, if one
    const char* message;         // the form's message after Enter
};

// Each case reopens the form with the 188.52 prefill: the first typed digit replaces it, later
// digits append, and Backspace edits it. Six Backspaces empty all six characters of "188.52", and
// moving focus away and back does not restore it.
TEST_F(OrderForm, APrefilledPriceIsReplacedByTypingAndAnEmptiedOneStaysEmpty) {
    const ui::KeyEvent back = named(ui::Key::Backspace);
    const ui::KeyEvent tab = named(ui::Key::Tab);
    const ui::KeyEvent shift_tab = named(ui::Key::Tab, ui::Shift);
    const std::vector<TypingCase> cases{
        {"typing replaces the prefill", {ch(U'1'), ch(U'8'), ch(U'0')}, "180", 180.0, "Sent: ok"},
        {"a key that is no digit leaves it", {ch(U'x')}, "188.52", 188.52, "Sent: ok"},
        {"Backspace edits the prefill", {back}, "188.5", 188.5, "Sent: ok"},
        {"emptied stays empty", {back, back, back, back, back, back}, "", std::nullopt, "Enter valid price"},
        {"emptied stays empty across focus moves", {back, back, back, back, back, back, tab, shift_tab}, "",
         std::nullopt, "Enter valid price"},
        {"typed after emptying", {back, back, back, back, back, back, ch(U'9'), ch(U'9')}, "99", 99.0, "Sent: ok"},
        {"a second key appends", {ch(U'1'), ch(U'8'), ch(U'0'), ch(U'.'), ch(U'5')}, "180.5", 180.5, "Sent: ok"},
        {"off the tick is refused",
         {ch(U'1'), ch(U'8'), ch(U'8'), ch(U'.'), ch(U'5'), ch(U'2'), ch(U'3')},
         "188.523", std::nullopt,
         "Price 188.523 is off the tick 0.01 (assumed: no tick is known for AAPL) — type a price on it"},
    };
    for (const TypingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The quote is added again each case so every opening finds the same ask, 188.52.
        fixture.add_quote(quote("AAPL", 188.40, 188.52, 188.50));
        app.active_symbol = "AAPL";
        open_order_entry(app, OrderSide::Buy);
        ASSERT_EQ(form.price, "188.52");
        // A valid quantity means only the price decides whether Enter sends.
        form.qty = "1";
        form.focus = kOePrice;
        for (const ui::KeyEvent& key : c.keys) order_entry_key(app, key);
        EXPECT_EQ(form.price, c.field);
        if (c.sent) {
            // The price must reach the broker exactly as typed: 180.5 stays 180.5.
            EXPECT_CALL(broker, place_order(_, "AAPL", "BUY", DoubleEq(1), "LIMIT", Optional(DoubleEq(*c.sent)), _, _, _, _))
                .WillOnce(Return(std::string("ok")));
        } else {
            EXPECT_CALL(broker, place_order).Times(0);
        }
        order_entry_key(app, named(ui::Key::Enter));
        EXPECT_EQ(form.message, c.message);
        ::testing::Mock::VerifyAndClearExpectations(&broker);
    }
}

// A typed price is sent as typed or not at all: off the instrument's tick it
// is refused with the tick named, never rounded to another price.
TEST_F(OrderForm, ATypedPriceOffTheInstrumentsTickIsRefusedWithTheTick) {
    // ES has a known tick of 0.25, so 5000.25 is on it and 5000.10 is refused. XYZ has no
    // instrument: 12.345 is judged against an assumed 0.01, and 0.12345 against an assumed 0.0001.
    model::Instrument future;
    future.symbol = "ES";
    future.priceIncrement = 0.25;
    app.state.instruments = {future};
    struct Case {
        const char* symbol;
        const char* price;
        std::optional<double> sent;
        const char* message;
    };
    const std::vector<Case> cases{
        {"ES", "5000.25", 5000.25, "Sent: ok"},
        {"ES", "5000.10", std::nullopt, "Price 5000.10 is off the tick of ES (0.25) — type a price on it"},
        {"XYZ", "12.345", std::nullopt,
         "Price 12.345 is off the tick 0.01 (assumed: no tick is known for XYZ) — type a price on it"},
        {"XYZ", "0.12345", std::nullopt,
         "Price 0.12345 is off the tick 0.0001 (assumed: no tick is known for XYZ) — type a price on it"},
        {"XYZ", "12.30", 12.30, "Sent: ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.price);
        // The form is built with the price already in place rather than typed key by key.
        form = OrderEntry{c.symbol, "1", c.price, "", OrderSide::Sell, OrderKind::Limit, TimeInForce::Day, kOePrice};
        // Marks the price as typed, the case this test covers.
        form.price_typed = true;
        if (c.sent) {
            EXPECT_CALL(broker, place_order(_, c.symbol, "SELL", DoubleEq(1), "LIMIT", Optional(DoubleEq(*c.sent)), _, _, _, _))
                .WillOnce(Return(std::string("ok")));
        } else {
            EXPECT_CALL(broker, place_order).Times(0);
        }
        order_entry_key(app, named(ui::Key::Enter));
        EXPECT_EQ(form.message, c.message);
        ::testing::Mock::VerifyAndClearExpectations(&broker);
    }
}

TEST_F(OrderForm, APrefilledSymbolIsReplacedByTyping) {
    app.active_symbol = "AAPL";
    open_order_entry(app, OrderSide::Buy);
    // Shift+Tab from quantity returns to the symbol field; typing there replaces the prefilled
    // AAPL instead of appending to it.
    order_entry_key(app, named(ui::Key::Tab, ui::Shift));
    type_into_form(app, U"msft");
    EXPECT_EQ(form.symbol, "MSFT");
}

// Pasted text goes in whole or not at all: "1e3" is no quantity 13,
// "150,25" no price 15025, "-100" no quantity 100.
TEST_F(OrderForm, APasteThatIsNoPlainPositiveNumberIsRefusedWhole) {
    struct Case {
        OrderField field;
        const char* pasted;
        const char* field_after;  // the field from empty (quantity) or from the prefill 188.52 (price)
        const char* message;
    };
    const char* quantity_refused = "Paste refused: the quantity takes a plain positive number";
    const char* price_refused = "Paste refused: the price takes a plain positive number";
    // A quantity paste is trimmed (" 2.5\n" gives "2.5"). Exponents, signs, zero, inner spaces,
    // empty text and a second dot are refused; a refused price paste leaves the 188.52 prefill
    // untouched.
    const std::vector<Case> cases{
        {kOeQty, "100", "100", ""},
        {kOeQty, " 2.5\n", "2.5", ""},
        {kOeQty, "1e3", "", quantity_refused},
        {kOeQty, "-100", "", quantity_refused},
        {kOeQty, "+100", "", quantity_refused},
        {kOeQty, "0", "", quantity_refused},
        {kOeQty, "1 000", "", quantity_refused},
        {kOeQty, "", "", quantity_refused},
        {kOeQty, "1.2.3", "", quantity_refused},
        {kOePrice, "180", "180", ""},
        {kOePrice, "180.25", "180.25", ""},
        {kOePrice, "150,25", "188.52", price_refused},
        {kOePrice, "1e3", "188.52", price_refused},
        {kOePrice, "$180", "188.52", price_refused},
        {kOePrice, "0.00", "188.52", price_refused},
        {kOePrice, "nan", "188.52", price_refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pasted);
        fixture.add_quote(quote("AAPL", 188.40, 188.52, 188.50));
        app.active_symbol = "AAPL";
        open_order_entry(app, OrderSide::Buy);
        // The OrderField value is stored directly as the form's focus index.
        form.focus = c.field;
        order_entry_paste(app, c.pasted);
        EXPECT_EQ(c.field == kOeQty ? form.qty : form.price, c.field_after);
        EXPECT_EQ(form.message, c.message);
        // A refused paste also puts its message on the status line; an accepted one leaves the
        // message empty.
        if (*c.message != '\0') {
            EXPECT_EQ(app.status_message, c.message);
        }
    }
}

TEST_F(OrderForm, EscClosesAndKeepsTheContents) {
    open_order_entry(app, OrderSide::Buy);
    type_into_form(app, U"ibm");
    // Esc returns to Normal mode, and the upper-cased symbol stays in the form.
    order_entry_key(app, named(ui::Key::Esc));
    EXPECT_EQ(app.mode, Mode::Normal);
    EXPECT_EQ(form.symbol, "IBM");
}

struct InvalidCase {
    std::string symbol;
    std::string qty;
    std::string price;
    OrderKind kind;
    const char* message;
};

TEST_F(OrderForm, SendingValidatesSymbolQuantityAndLimitPrice) {
    // Set once for the whole loop: any send in any case fails the test.
    EXPECT_CALL(broker, place_order).Times(0);
    // Each case has one bad field. A symbol of spaces counts as empty, a bad quantity is refused
    // even for a market order, and a limit price of "0", "" or "1.." is refused.
    for (const InvalidCase& c : std::vector<InvalidCase>{
             {"  ", "1", "1", OrderKind::Limit, "Enter symbol"},
             {"AAPL", "", "1", OrderKind::Limit, "Enter valid quantity"},
             {"AAPL", "0", "1", OrderKind::Limit, "Enter valid quantity"},
             {"AAPL", ".", "1", OrderKind::Limit, "Enter valid quantity"},
             {"AAPL", "1.2.3", "1", OrderKind::Market, "Enter valid quantity"},
             {"AAPL", "1", "0", OrderKind::Limit, "Enter valid price"},
             {"AAPL", "1", "", OrderKind::Limit, "Enter valid price"},
             {"AAPL", "1", "1..", OrderKind::Limit, "Enter valid price"},
         }) {
        app.mode = Mode::OrderEntry;
        form = OrderEntry{c.symbol, c.qty, c.price, "", OrderSide::Buy, c.kind, TimeInForce::Day, 0};
        // A copy of the form, to show that a refused Enter changes only its message.
        const OrderEntry before = form;
        order_entry_key(app, named(ui::Key::Enter));
        EXPECT_EQ(form.message, c.message) << c.qty << "/" << c.price;
        // The message is cleared so the rest of the form can be compared with the copy.
        form.message.clear();
        EXPECT_EQ(form, before);
        EXPECT_EQ(app.mode, Mode::OrderEntry);
    }
    // Validation messages stay in the form and never reach the status line.
    EXPECT_EQ(app.status_message, "");

    // Without a handle, a form that would pass validation is refused as not connected.
    app.handle.reset();
    form = OrderEntry{"AAPL", "1", "1", "", OrderSide::Buy, OrderKind::Limit, TimeInForce::Day, 0};
    order_entry_key(app, named(ui::Key::Enter));
    EXPECT_EQ(form.message, "Not connected");
}

TEST_F(OrderForm, SendsTheTrimmedUpperCaseOrderAndKeepsTheForm) {
    // Padded symbol and quantity, focus 2: the broker should get "MSFT" and 3.
    form = OrderEntry{" msft ", " 3 ", "250.5", "", OrderSide::Sell, OrderKind::Limit, TimeInForce::Gtc, 2};
    // The stop price and both trailing arguments are empty; the first call succeeds and the second
    // fails.
    EXPECT_CALL(broker, place_order(_, "MSFT", "SELL", DoubleEq(3), "LIMIT", Optional(DoubleEq(250.5)), Eq(std::nullopt),
                                    "GTC", Eq(std::nullopt), Eq(std::nullopt)))
        .Times(2)
        .WillOnce(Return(std::string("order 17 accepted")))
        .WillOnce(Return(std::unexpected(model::Error::http("market closed"))));
    order_entry_key(app, named(ui::Key::Enter));
    // The broker's reply text follows the "Sent: " prefix.
    EXPECT_EQ(form.message, "Sent: order 17 accepted");
    // Sending leaves the form as typed, padding and lower case included.
    EXPECT_EQ(form.symbol, " msft ");
    order_entry_key(app, named(ui::Key::Enter));  // the same order again
    // The failure shows as "Error: " followed by the error's text.
    EXPECT_EQ(form.message, "Error: HTTP error: market closed");
    EXPECT_EQ(app.status_message, "");
}

TEST_F(OrderForm, AMarketOrderGoesWithoutAPrice) {
    // A market order with an empty price passes validation.
    form = OrderEntry{"AAPL", "2", "", "", OrderSide::Buy, OrderKind::Market, TimeInForce::Day, 0};
    // The order goes as "MARKET" with no price at all.
    EXPECT_CALL(broker, place_order(_, "AAPL", "BUY", DoubleEq(2), "MARKET", Eq(std::nullopt), Eq(std::nullopt), "DAY",
                                    Eq(std::nullopt), Eq(std::nullopt)))
        .WillOnce(Return(std::string("ok")));
    order_entry_key(app, named(ui::Key::Enter));
    EXPECT_EQ(form.message, "Sent: ok");
}

TEST(OrderFormClosed, OpeningNeedsAConnection) {
    // A bare App, without the fixture's connection.
    App app;
    open_order_entry(app, OrderSide::Buy);
    EXPECT_EQ(app.status_message, "Not connected — press c to connect");
    // A refused opening leaves the mode unchanged, with only the status message set.
    EXPECT_EQ(app.mode, Mode::Normal);
}

}  // namespace
}  // namespace kelvaro::app
