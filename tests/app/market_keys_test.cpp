// The keys of the market panels: `o` and `t` open and close their popups
// from the main screen and switch between them; Esc and q close; while a
// popup is open the selection keys and the hotkeys work, other command
// letters do nothing.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <utility>

#include "app/main_keys.hpp"
#include "app/main_loop.hpp"
#include "app/market_popups.hpp"
#include "market_fixture.hpp"

namespace kelvaro::app {
namespace {

using ::testing::_;
using ::testing::DoubleEq;
using ::testing::Optional;
using ::testing::Return;
using market_test::letter_key;
using market_test::MarketConnected;
using market_test::named_key;

TEST(MarketKeys, ItsLetterOpensAndClosesEachPopup) {
    for (const auto& [letter, popup] : {std::pair{U'o', Mode::DepthLadder}, std::pair{U't', Mode::TimeSales}}) {
        App app;
        // The same letter opens its popup and, pressed again, returns to Normal. handle_key
        // returns false each time, so neither press quits.
        EXPECT_FALSE(handle_key(app, letter_key(letter)));
        EXPECT_EQ(app.mode, popup);
        EXPECT_FALSE(handle_key(app, letter_key(letter)));
        EXPECT_EQ(app.mode, Mode::Normal);
    }
}

// Alt+o, Alt+t and Alt+g could be bound before these letters were commands:
// they still fire their hotkeys and open nothing.
TEST(MarketKeys, AltFormsOfThePanelLettersStayWithTheHotkeys) {
    for (const char32_t letter : {U'o', U't', U'g'}) {
        MarketConnected fixture;
        App& app = fixture.app;
        // The hotkey is bound as "Alt+<letter>" to a one-unit limit buy, which is priced at the
        // quote's ask of 10.10.
        const std::string key = fmt::format("Alt+{}", static_cast<char>(letter));
        app.config.hotkeys = {{key, "limit_buy", 1.0, std::nullopt}};
        app.active_symbol = "AAPL";
        app.state.quotes["AAPL"] = model::PriceQuote{.bid = 10.00, .ask = 10.10, .last = 9.80, .symbol = "AAPL"};
        EXPECT_CALL(*fixture.broker,
                    place_order(_, "AAPL", "BUY", DoubleEq(1.0), "LIMIT", Optional(DoubleEq(10.10)), _, _, _, _))
            .WillOnce(Return(std::string("OK-1")));
        EXPECT_FALSE(handle_key(app, letter_key(letter, ui::Alt)));
        EXPECT_EQ(app.mode, Mode::Normal) << key;
        EXPECT_EQ(app.status_message, "Buy AAPL ×1 @ 10.10 → OK-1") << key;
    }
}

TEST(MarketKeys, EscAndQCloseWithoutQuitting) {
    // Esc, q and Ctrl+q each close either popup to Normal, and none of them quits.
    for (const ui::KeyEvent& close : {named_key(ui::Key::Esc), letter_key(U'q'), letter_key(U'q', ui::Control)}) {
        for (const Mode popup : {Mode::DepthLadder, Mode::TimeSales}) {
            App app;
            app.mode = popup;
            EXPECT_FALSE(handle_key(app, close));
            EXPECT_EQ(app.mode, Mode::Normal);
        }
    }
}

TEST(MarketKeys, TheOtherPopupsKeySwitchesToIt) {
    App app;
    // o then t moves straight from the depth popup to time & sales without passing through Normal;
    // o switches back.
    handle_key(app, letter_key(U'o'));
    handle_key(app, letter_key(U't'));
    EXPECT_EQ(app.mode, Mode::TimeSales);
    handle_key(app, letter_key(U'o'));
    EXPECT_EQ(app.mode, Mode::DepthLadder);
}

TEST(MarketKeys, OtherCommandLettersDoNothingInAPopup) {
    MarketConnected fixture;
    App& app = fixture.app;
    app.mode = Mode::DepthLadder;
    // None of these letters leaves the depth popup, sets a status or drops the connection.
    for (const char32_t letter : {U'a', U'b', U'c', U'd', U'l', U'r', U's', U'x', U'g'}) {
        EXPECT_FALSE(handle_key(app, ch(letter)));
        EXPECT_EQ(app.mode, Mode::DepthLadder) << static_cast<char>(letter);
    }
    EXPECT_EQ(app.status_message, "");
    EXPECT_TRUE(app.connected());
}

TEST(MarketKeys, SelectionKeysMoveTheActiveSymbolWhileAPopupIsOpen) {
    MarketConnected fixture;
    App& app = fixture.app;
    app.state.positions = {render_test::position("AAPL", 10, std::nullopt, std::nullopt),
                           render_test::position("MSFT", -5, std::nullopt, std::nullopt)};
    app.mode = Mode::TimeSales;
    // From no selection, j selects the second row (as on the main screen).
    handle_key(app, letter_key(U'j'));
    EXPECT_EQ(app.active_symbol, "MSFT");
    // Positions are AAPL then MSFT. Down from MSFT wraps to AAPL, and k from AAPL wraps back to
    // MSFT.
    handle_key(app, named_key(ui::Key::Down));
    EXPECT_EQ(app.active_symbol, "AAPL");
    handle_key(app, letter_key(U'k'));
    EXPECT_EQ(app.active_symbol, "MSFT");
    EXPECT_EQ(app.mode, Mode::TimeSales);
}

TEST(MarketKeys, HotkeysWorkWhileAPopupIsOpen) {
    MarketConnected fixture;
    App& app = fixture.app;
    app.active_symbol = "AAPL";
    app.state.quotes["AAPL"] = model::PriceQuote{.bid = 10.00, .ask = 10.10, .last = 9.80, .symbol = "AAPL"};
    app.mode = Mode::DepthLadder;
    // No hotkey is set in this test, so '!' comes from the default config that MarketConnected
    // leaves in place. It must place a one-unit limit buy at the ask and leave the popup open.
    EXPECT_CALL(*fixture.broker,
                place_order(_, "AAPL", "BUY", DoubleEq(1.0), "LIMIT", Optional(DoubleEq(10.10)), _, _, _, _))
        .WillOnce(Return(std::string("OK-1")));
    handle_key(app, letter_key(U'!'));
    EXPECT_EQ(app.status_message, "Buy AAPL ×1 @ 10.10 → OK-1");
    EXPECT_EQ(app.mode, Mode::DepthLadder);
}

TEST(MarketKeys, PasteIsDroppedInAPopup) {
    MarketConnected fixture;
    App& app = fixture.app;
    app.active_symbol = "AAPL";
    app.state.quotes["AAPL"] = model::PriceQuote{.bid = 10.00, .ask = 10.10, .last = 9.80, .symbol = "AAPL"};
    app.mode = Mode::DepthLadder;
    EXPECT_CALL(*fixture.broker, place_order).Times(0);
    // A paste of "!!!" is dropped whole. None of its characters reaches the hotkey, so place_order
    // is never called.
    handle_key(app, ui::KeyEvent::paste("!!!"));
    EXPECT_EQ(app.mode, Mode::DepthLadder);
}

TEST(MarketKeys, ToggleOpensFromTheMainScreenAndClosesTheOpenOne) {
    App app;
    // toggle_market_popup opens the given popup from Normal and, called again with that popup
    // open, closes it.
    toggle_market_popup(app, Mode::TimeSales);
    EXPECT_EQ(app.mode, Mode::TimeSales);
    toggle_market_popup(app, Mode::TimeSales);
    EXPECT_EQ(app.mode, Mode::Normal);
}

}  // namespace
}  // namespace kelvaro::app
