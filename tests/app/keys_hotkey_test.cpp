// Hotkeys: key texts, matching, dispatch from the main screen and the order
// actions with their prices, quantities, debug lines and status texts.

#include <gtest/gtest.h>

#include "app/main_keys.hpp"
#include "app/trading/close_guard.hpp"
#include "app/trading/hotkeys.hpp"
#include "config/config.hpp"
#include "scripted_broker.hpp"

namespace kelvaro::app {
namespace {

using namespace testing;
using ::testing::_;
using ::testing::DoubleEq;
using ::testing::Eq;
using ::testing::Optional;
using ::testing::Return;

// One key text and the KeyEvent it should parse to. An empty `expected` means the text is
// rejected.
struct ParseCase {
    const char* text;
    std::optional<ui::KeyEvent> expected;
};

TEST(HotkeyText, ParsesModifiersAndKeyNames) {
    // A lone "+" and "Alt++" parse the last '+' as the key. "Shift+!" keeps the Shift modifier in
    // the parsed event. Shift with a digit or a lowercase letter is rejected because the terminal
    // never sends that pair.
    const std::vector<ParseCase> cases{
        {"Shift+!", ch(U'!', ui::Shift)},
        {"Alt+1", ch(U'1', ui::Alt)},
        {"Ctrl+c", ch(U'c', ui::Control)},
        {"Shift+Alt+Enter", named(ui::Key::Enter, ui::Shift | ui::Alt)},
        {"Ctrl+Space", ch(U' ', ui::Control)},
        {"Backspace", named(ui::Key::Backspace)},
        {"+", ch(U'+')},
        {"Alt++", ch(U'+', ui::Alt)},
        {"Hyper+x", std::nullopt},  // an unknown modifier makes no key at all
        {"Atl+3", std::nullopt},
        {"shift+x", std::nullopt},  // modifier names are case-sensitive
        {"Alt+", std::nullopt},
        {"+x", std::nullopt},
        {"Shift+½", std::nullopt},  // two bytes and no key name
        {"Shift+1", std::nullopt},  // the terminal sends "!"
        {"Shift+c", std::nullopt},  // and "C"
        {"F5", std::nullopt},
        {"enter", std::nullopt},
        {"", std::nullopt},
    };
    // The failing text is streamed so a broken case can be found in the list.
    for (const ParseCase& c : cases) EXPECT_EQ(parse_key_text(c.text), c.expected) << c.text;
}

struct MatchCase {
    const char* binding;
    ui::KeyEvent key;
    bool matches;
};

// Characters arrive from the terminal with Shift already applied ("!" for
// Shift+1), so a character binding also fires without its Shift; a named key
// arrives with its modifiers and fires only with exactly those.
TEST(HotkeyText, WhichKeyEventsFireWhichBinding) {
    // Character bindings match the bare character or the one with Shift added, but no other
    // modifier. "Shift+C" matches 'C' only, never 'c'. Named keys need exactly their modifiers, so
    // "Shift+Up" fails on Up alone and on Shift+Alt+Up.
    const std::vector<MatchCase> cases{
        {"Shift+!", ch(U'!'), true},
        {"Shift+!", ch(U'!', ui::Shift), true},
        {"Shift+!", ch(U'!', ui::Alt), false},
        {"!", ch(U'!'), true},
        {"Alt+1", ch(U'1', ui::Alt), true},
        {"Alt+1", ch(U'1'), false},
        {"Alt+1", ch(U'1', ui::Alt | ui::Shift), false},
        {"Shift+C", ch(U'C'), true},
        {"Shift+C", ch(U'c', ui::Shift), false},
        {"Shift+C", ch(U'c'), false},
        {"Shift+1", ch(U'1'), false},  // the terminal sends "!" for Shift+1
        {"Shift+1", ch(U'!'), false},
        {"Atl+3", ch(U'3'), false},    // a misspelt modifier never leaves the bare key
        {"Atl+3", ch(U'3', ui::Alt), false},
        {"Ctrl+x", ch(U'x', ui::Control), true},
        {"Ctrl+x", ch(U'x'), false},
        {"Alt++", ch(U'+', ui::Alt), true},
        {"Ctrl+Space", ch(U' ', ui::Control), true},
        {"Shift+½", ch(U'½', ui::Shift), false},
        {"Shift+½", ch(U'½'), false},
        {"Tab", named(ui::Key::Tab), true},
        {"Tab", named(ui::Key::Tab, ui::Shift), false},
        {"Shift+Tab", named(ui::Key::Tab, ui::Shift), true},
        {"Shift+Tab", named(ui::Key::Tab), false},
        {"Shift+Up", named(ui::Key::Up, ui::Shift), true},
        {"Shift+Up", named(ui::Key::Up), false},
        {"Shift+Up", named(ui::Key::Up, ui::Shift | ui::Alt), false},
        {"Ctrl+Left", named(ui::Key::Left, ui::Control), true},
        {"Ctrl+Left", named(ui::Key::Left), false},
        {"Shift+Enter", named(ui::Key::Enter), false},
        {"Shift+Backspace", named(ui::Key::Backspace), false},
    };
    for (const MatchCase& c : cases) {
        // The action plays no part in matching. limit_buy is only there to complete a binding.
        config::HotkeyBinding binding{c.binding, "limit_buy", std::nullopt, std::nullopt};
        EXPECT_EQ(binding_matches(binding, c.key), c.matches)
            << c.binding << " on " << static_cast<int>(c.key.code.key) << "/" << static_cast<std::uint32_t>(c.key.code.ch)
            << " modifiers " << static_cast<int>(c.key.modifiers);
    }
}

// The price a limit order would get from a quote, a side and an optional offset. An empty
// `expected` means no price.
struct PriceCase {
    model::PriceQuote quote;
    bool buy;
    std::optional<double> offset;
    std::optional<double> expected;
};

// A buy is priced from the ask, a sell from the bid, never from the last
// trade (a halted or one-sided market), never from IBKR's -1.
TEST(LimitPrice, TakesTheSidesQuotePlusTheOffsetNeverTheLast) {
    // quote() takes the symbol, bid, ask and last. Worked: the sell is 10.00 + 0.05 = 10.05 from
    // the bid, and the buy is 10.10 from the ask. Whenever the side's own quote is missing or −1
    // there is no price, even when last (9.80) is present.
    const std::vector<PriceCase> cases{
        {quote("X", 10.00, 10.10, 9.80), false, 0.05, 10.05},
        {quote("X", std::nullopt, 10.10, 9.80), false, 0.05, std::nullopt},
        {quote("X", 10.00, 10.10, 9.80), true, std::nullopt, 10.10},
        {quote("X", 10.00, std::nullopt, 9.80), true, -0.10, std::nullopt},
        {quote("X", 10.00, -1.0, 9.80), true, std::nullopt, std::nullopt},
        {quote("X", -1.0, 10.10, 9.80), false, std::nullopt, std::nullopt},
        {quote("X", std::nullopt, 10.10, std::nullopt), false, 0.05, std::nullopt},
        {quote("X", 10.00, std::nullopt, std::nullopt), true, std::nullopt, std::nullopt},
    };
    for (const PriceCase& c : cases) {
        // A fresh App per case, holding only this one quote.
        App app;
        app.state.quotes[c.quote.symbol] = c.quote;
        std::optional<double> price = get_limit_price(app, "X", c.buy, c.offset);
        ASSERT_EQ(price.has_value(), c.expected.has_value());
        if (price) {
            EXPECT_NEAR(*price, *c.expected, 1e-9);
        }
    }
    // With no quote stored at all, there is no price either.
    App empty;
    EXPECT_EQ(get_limit_price(empty, "X", true, std::nullopt), std::nullopt);
}

// A connected app with AAPL active and quoted.
class Hotkeys : public ::testing::Test {
protected:
    void SetUp() override {
        app.active_symbol = "AAPL";
        fixture.add_quote(quote("AAPL", 10.00, 10.10, 9.80));
    }
    // Matches a DAY LIMIT order in AAPL at the given side, quantity and price, with every other
    // optional argument empty. DoubleEq absorbs float rounding, as in 2.7 shares or 10.05.
    auto& expect_order(const std::string& side, double quantity, double price) {
        return EXPECT_CALL(broker, place_order(_, "AAPL", side, DoubleEq(quantity), "LIMIT", Optional(DoubleEq(price)),
                                               Eq(std::nullopt), "DAY", Eq(std::nullopt), Eq(std::nullopt)));
    }

    ConnectedApp fixture;
    App& app = fixture.app;
    Broker& broker = *fixture.broker;
};

// This fixture sets no hotkeys, so the configuration's defaults apply and '!' is a buy at the ask
// of 10.10. Both presses send, which is why the debug log has two identical lines.
TEST_F(Hotkeys, DefaultBuyFiresOnBangWithOrWithoutShift) {
    DebugLogCapture log;
    expect_order("BUY", 1, 10.10).Times(2).WillRepeatedly(Return(std::string("OK-1")));
    normal_key(app, ch(U'!'));
    EXPECT_EQ(app.status_message, "Buy AAPL ×1 @ 10.10 → OK-1");
    normal_key(app, ch(U'!', ui::Shift));
    EXPECT_EQ(log.text(), "hotkey limit_buy AAPL x1 @ 10.10\nhotkey limit_buy AAPL x1 @ 10.10\n");
}

// Alt+1 sells at the 10.00 bid plus a 0.05 offset, giving 10.05. Once the bid is gone, Alt+2 sends
// nothing and reports the missing bid.
TEST_F(Hotkeys, DefaultSellAddsTheOffsetToTheBidAndNeedsABid) {
    expect_order("SELL", 1, 10.05).WillOnce(Return(std::string("s1")));
    normal_key(app, ch(U'1', ui::Alt));
    EXPECT_EQ(app.status_message, "Sell AAPL ×1 @ 10.05 → s1");

    fixture.add_quote(quote("AAPL", std::nullopt, 10.10, 9.80));
    EXPECT_CALL(broker, place_order).Times(0);
    normal_key(app, ch(U'2', ui::Alt));
    EXPECT_EQ(app.status_message, "No bid for AAPL");
}

// The status names exactly the quantity sent, a fraction included.
TEST_F(Hotkeys, QuantitiesArePlainInTheDebugLineAndExactInTheStatus) {
    DebugLogCapture log;
    // Bound as "Shift+B", yet fired by a plain 'B' since the terminal has already applied Shift.
    // 2.7 is shown as written in both the status and the debug line.
    app.config.hotkeys = {{"Shift+B", "limit_buy", 2.7, std::nullopt}};
    expect_order("BUY", 2.7, 10.10).WillOnce(Return(std::string("ok")));
    normal_key(app, ch(U'B'));
    EXPECT_EQ(app.status_message, "Buy AAPL ×2.7 @ 10.10 → ok");
    EXPECT_EQ(log.text(), "hotkey limit_buy AAPL x2.7 @ 10.10\n");
}

TEST_F(Hotkeys, BrokerFailuresBecomeTheActionsErrorText) {
    // A refusal by the server (an error status), not a lost answer.
    ON_CALL(broker, place_order)
        .WillByDefault(Return(std::unexpected(model::error_from_http_status(400, "u", "rejected"))));
    // A 4-share position lets close-half reach the broker, so its error text is also checked.
    app.state.positions = {position("AAPL", 4.0)};
    normal_key(app, ch(U'@'));
    EXPECT_EQ(app.status_message, "Buy error: HTTP error: HTTP 400 from u: rejected");
    normal_key(app, ch(U'2', ui::Alt));
    EXPECT_EQ(app.status_message, "Sell error: HTTP error: HTTP 400 from u: rejected");
    normal_key(app, ch(U'C'));
    EXPECT_EQ(app.status_message, "Close ½ error: HTTP error: HTTP 400 from u: rejected");
}

// One held size and the close-half order it should produce, with the status and the debug line
// that follow.
struct CloseHalfCase {
    std::optional<double> held;
    const char* side;
    double quantity;
    const char* status;
    const char* debug_line;
};

// Whole shares, and the status names exactly what was sent.
TEST_F(Hotkeys, CloseHalfSendsHalfTheSizeInWholeSharesAtLeastOneButNeverMoreThanHeld) {
    // Half is rounded down to whole shares: 49 → 24, 101 → 50 and −7 → BUY 3. It is at least one
    // share (1 → 1) and never more than held (0.4 → 0.4). Sells are priced at the 10.00 bid and
    // buys at the 10.10 ask, with no offset.
    const std::vector<CloseHalfCase> cases{
        {1.0, "SELL", 1.0, "Close ½ AAPL ×1 @ 10.00 → ok", "hotkey close_half AAPL x1 @ 10.00\n"},
        {-1.0, "BUY", 1.0, "Close ½ AAPL ×1 @ 10.10 → ok", "hotkey close_half AAPL x1 @ 10.10\n"},
        {0.4, "SELL", 0.4, "Close ½ AAPL ×0.4 @ 10.00 → ok", "hotkey close_half AAPL x0.4 @ 10.00\n"},
        {-7.0, "BUY", 3.0, "Close ½ AAPL ×3 @ 10.10 → ok", "hotkey close_half AAPL x3 @ 10.10\n"},
        {49.0, "SELL", 24.0, "Close ½ AAPL ×24 @ 10.00 → ok", "hotkey close_half AAPL x24 @ 10.00\n"},
        {101.0, "SELL", 50.0, "Close ½ AAPL ×50 @ 10.00 → ok", "hotkey close_half AAPL x50 @ 10.00\n"},
    };
    // The binding's quantity and offset play no part in closing.
    app.config.hotkeys = {{"Shift+C", "close_half", 9.0, 1.0}};
    for (const CloseHalfCase& c : cases) {
        DebugLogCapture log;
        // Only the first AAPL row is halved. MSFT 500 and the second AAPL 900 would give other
        // sizes if chosen.
        app.state.positions = {position("MSFT", 500.0), position("AAPL", c.held), position("AAPL", 900.0)};
        // Cleared so the close recorded in the previous case does not block this one.
        app.pending_closes.clear();
        expect_order(c.side, c.quantity, c.side == std::string("BUY") ? 10.10 : 10.00)
            .WillOnce(Return(std::string("ok")));
        normal_key(app, ch(U'C'));
        EXPECT_EQ(app.status_message, c.status);
        EXPECT_EQ(log.text(), c.debug_line);
        ::testing::Mock::VerifyAndClearExpectations(&broker);
    }
}

// A flat position (no quantity, zero) is refused: closing half of nothing
// would open a position on the other side.
TEST_F(Hotkeys, CloseHalfRefusesAFlatPosition) {
    app.config.hotkeys = {{"Shift+C", "close_half", std::nullopt, std::nullopt}};
    EXPECT_CALL(broker, place_order).Times(0);
    // Both an unknown quantity and an exact 0 count as flat.
    for (const std::optional<double> held : {std::optional<double>{}, std::optional<double>{0.0}}) {
        app.state.positions = {position("AAPL", held)};
        normal_key(app, ch(U'C'));
        EXPECT_EQ(app.status_message, "No open position in AAPL");
    }
}

TEST_F(Hotkeys, ClosePositionClosesTheFirstPositionInTheSymbol) {
    DebugLogCapture log;
    model::Position keyed = position("AAPL", 3.0);
    // A position key is used for the close when set: the call is expected with "PK-1". The second
    // row has none and is expected with "U2", the third argument given to position().
    keyed.positionKey = model::PositionKey{std::nullopt, "PK-1"};
    app.state.positions = {keyed, position("AAPL", 3.0, "U2")};
    EXPECT_CALL(broker, close_position(_, "PK-1", "AAPL"))
        .WillOnce(Return(std::string("SELL 3 AAPL LMT 189.50 — Order 1005 submitted")));
    normal_key(app, ch(U'X'));
    EXPECT_EQ(app.status_message, "Closing AAPL → SELL 3 AAPL LMT 189.50 — Order 1005 submitted")
        << "the status line names what was sent";
    EXPECT_EQ(log.text(), "hotkey close_position AAPL\n");

    // Once the first position is closed, the next press closes the other one.
    app.state.positions = {position("AAPL", 3.0, "U2")};
    // The first AAPL row is gone. follow_pending_closes then lets the next X close the remaining
    // row. The status shows the broker's error.
    follow_pending_closes(app, std::chrono::steady_clock::now());
    EXPECT_CALL(broker, close_position(_, "U2", "AAPL")).WillOnce(Return(std::unexpected(model::Error::http("no"))));
    normal_key(app, ch(U'X'));
    EXPECT_EQ(app.status_message, "Close error: HTTP error: no");
}

// Delayed data may be minutes old: nothing is priced from it.
TEST_F(Hotkeys, ADelayedQuotePricesNoOrder) {
    // Both bindings are replaced so that '!' and 'C' are known to be a buy and a close-half.
    app.config.hotkeys = {{"Shift+!", "limit_buy", 1.0, std::nullopt},
                          {"Shift+C", "close_half", std::nullopt, std::nullopt}};
    app.state.positions = {position("AAPL", 4.0)};
    app.state.quotes["AAPL"].delayed = true;
    EXPECT_CALL(broker, place_order).Times(0);
    normal_key(app, ch(U'!'));
    EXPECT_EQ(app.status_message, "Buy refused: the quote of AAPL is DELAYED data — it may be minutes old");
    normal_key(app, ch(U'C'));
    EXPECT_EQ(app.status_message, "Close ½ refused: the quote of AAPL is DELAYED data — it may be minutes old");
}

TEST_F(Hotkeys, ExplainsWhatIsMissing) {
    EXPECT_CALL(broker, place_order).Times(0);
    EXPECT_CALL(broker, close_position).Times(0);

    // X, close_position, also needs an open position.
    normal_key(app, ch(U'C'));
    EXPECT_EQ(app.status_message, "No open position in AAPL");
    normal_key(app, ch(U'X'));
    EXPECT_EQ(app.status_message, "No open position in AAPL");

    // MSFT has a position but no quote, so buy, sell and close-half each send nothing and name the
    // missing quote.
    app.active_symbol = "MSFT";  // no quote
    app.state.positions = {position("MSFT", 2.0)};
    normal_key(app, ch(U'!'));
    EXPECT_EQ(app.status_message, "No quote for MSFT — press r");
    normal_key(app, ch(U'1', ui::Alt));
    EXPECT_EQ(app.status_message, "No quote for MSFT — press r");
    normal_key(app, ch(U'C'));
    EXPECT_EQ(app.status_message, "No quote for MSFT — press r");

    app.active_symbol.reset();
    normal_key(app, ch(U'!'));
    EXPECT_EQ(app.status_message, "No active symbol — navigate to a position or order first");
}

// Both bindings match 'Y'. Only the first runs, so the unknown action is reported and limit_buy
// never places an order.
TEST_F(Hotkeys, FirstMatchingBindingWinsAndUnknownActionsAreReported) {
    app.config.hotkeys = {{"Shift+Y", "bogus", std::nullopt, std::nullopt},
                          {"Shift+Y", "limit_buy", std::nullopt, std::nullopt}};
    EXPECT_CALL(broker, place_order).Times(0);
    normal_key(app, ch(U'Y'));
    EXPECT_EQ(app.status_message, "Unknown hotkey action: bogus");
}

// "Shift+Up" bound to a buy must not buy on every plain Up that moves the
// selection, and "Shift+Tab" must leave Tab its focus switch.
TEST_F(Hotkeys, ANamedKeyBindingFiresOnlyWithItsModifiers) {
    app.config.hotkeys = {{"Shift+Up", "limit_buy", 1.0, std::nullopt},
                          {"Shift+Tab", "probe", std::nullopt, std::nullopt}};
    app.state.positions = {position("AAPL", 1.0), position("MSFT", 1.0)};
    app.positions_table.selected = 1;
    EXPECT_CALL(broker, place_order).Times(0);
    // Plain Up and Tab keep their built-in roles: Up moves the selection from 1 to 0, and Tab
    // moves focus to Orders. No status is set.
    normal_key(app, named(ui::Key::Up));
    EXPECT_EQ(app.positions_table.selected, 0u);
    normal_key(app, named(ui::Key::Tab));
    EXPECT_EQ(app.focus, Focus::Orders);
    EXPECT_EQ(app.status_message, "");
    ::testing::Mock::VerifyAndClearExpectations(&broker);

    // Shift+Tab fires its binding and does not touch focus.
    normal_key(app, named(ui::Key::Tab, ui::Shift));
    EXPECT_EQ(app.status_message, "Unknown hotkey action: probe");
    EXPECT_EQ(app.focus, Focus::Orders);
    app.active_symbol = "AAPL";
    expect_order("BUY", 1, 10.10).WillOnce(Return(std::string("ok")));
    normal_key(app, named(ui::Key::Up, ui::Shift));
    EXPECT_EQ(app.status_message, "Buy AAPL ×1 @ 10.10 → ok");
}

// The configuration refuses a key that collides with a built-in one; every
// key it accepts must then fire its binding on the main screen when the
// terminal sends it (a character without its Shift, a named key as it is).
TEST_F(Hotkeys, EveryKeyTheConfigurationAcceptsFiresItsBinding) {
    // Every printable ASCII character from '!' to '~' and seven named keys, under five prefixes.
    // Characters are sent with Shift stripped, as a terminal would; named keys keep every
    // modifier. The configuration's own check drops colliding keys. Each accepted key must reach
    // the probe action on a fresh connected app, and more than half must be accepted so the loop
    // cannot pass on almost nothing.
    std::vector<std::pair<std::string, ui::KeyEvent>> keys;
    const std::vector<std::pair<std::string, std::uint8_t>> modifiers{
        {"", ui::NoModifier}, {"Shift+", ui::Shift}, {"Alt+", ui::Alt}, {"Ctrl+", ui::Control},
        {"Ctrl+Alt+", ui::Control | ui::Alt}};
    for (const auto& [prefix, bits] : modifiers) {
        for (char32_t c = U'!'; c <= U'~'; ++c)
            keys.emplace_back(prefix + static_cast<char>(c), ch(c, bits & ~ui::Shift));
        for (const auto& [name, key] : std::vector<std::pair<std::string, ui::Key>>{
                 {"Up", ui::Key::Up}, {"Down", ui::Key::Down}, {"Left", ui::Key::Left}, {"Right", ui::Key::Right},
                 {"Tab", ui::Key::Tab}, {"Enter", ui::Key::Enter}, {"Backspace", ui::Key::Backspace}})
            keys.emplace_back(prefix + name, named(key, bits));
    }
    std::size_t accepted = 0;
    for (const auto& [text, event] : keys) {
        const std::vector<config::HotkeyBinding> bindings{{text, "probe", std::nullopt, std::nullopt}};
        if (!config::validate_hotkeys(bindings)) continue;
        ++accepted;
        ConnectedApp connected;
        connected.app.active_symbol = "AAPL";
        connected.app.config.hotkeys = bindings;
        EXPECT_FALSE(normal_key(connected.app, event)) << text;
        EXPECT_EQ(connected.app.status_message, "Unknown hotkey action: probe") << text;
        EXPECT_EQ(connected.app.mode, Mode::Normal) << text;
    }
    EXPECT_GT(accepted, keys.size() / 2);
}

TEST_F(Hotkeys, OtherKeysTryTheBindingsBeforeTheirOwnCommand) {
    // A bound Ctrl+Tab runs its binding instead of the built-in Tab switch, so focus stays on
    // Positions.
    app.config.hotkeys = {{"Ctrl+Tab", "bogus", std::nullopt, std::nullopt}};
    normal_key(app, named(ui::Key::Tab, ui::Control));
    EXPECT_EQ(app.status_message, "Unknown hotkey action: bogus");
    EXPECT_EQ(app.focus, Focus::Positions);

    // Without a connection no binding is consulted. Ctrl+Tab falls through to the focus switch,
    // and '!' does nothing at all.
    app.handle.reset();  // not connected: bindings are not consulted
    app.status_message.clear();
    normal_key(app, named(ui::Key::Tab, ui::Control));
    EXPECT_EQ(app.focus, Focus::Orders);
    normal_key(app, ch(U'!'));
    EXPECT_EQ(app.status_message, "");
}

}  // namespace
}  // namespace kelvaro::app
