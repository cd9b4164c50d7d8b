// The whole screen and its top and bottom bands: header, metrics box, quote
// and hotkey line, status line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

#include "app/draw/render_text.hpp"
#include "render_fixture.hpp"

namespace kelvaro::app {
namespace {

using render_test::account;
using render_test::connect;
using render_test::Look;
using render_test::look;
using render_test::Screen;
using ui::Color;

// `left` padded to `width` columns with `right` written over its last columns
// (every character of both one column wide).
std::string overlay_right(std::string_view left, std::string_view right, std::size_t width) {
    std::vector<std::string> cells;
    // Splits `left` into one cell per character by UTF-8: a lead byte starts a cell and the
    // continuation bytes after it (top bits 10) join that cell. A multi-byte character such as "…"
    // or "—" therefore takes one cell, as it does on the screen.
    for (std::size_t i = 0; i < left.size();) {
        std::size_t end = i + 1;
        while (end < left.size() && (static_cast<unsigned char>(left[end]) & 0xC0U) == 0x80U) ++end;
        cells.emplace_back(left.substr(i, end - i));
        i = end;
    }
    // Pads with spaces up to `width` cells, or drops the cells past it when the left text is
    // longer. For example, left "abcdef", right "xy" and width 6 keep "abcdef", blank cell 3 and
    // write the right text over cells 4 and 5, giving "abc xy".
    cells.resize(width, " ");
    // The left text ends one cell before the right text: it never runs into it.
    if (width > right.size()) cells[width - right.size() - 1] = " ";
    // The right text is copied byte by byte, one cell per byte. That matches the screen only while
    // it is plain ASCII, which the version string is, as the ProgramVersion test checks.
    for (std::size_t i = 0; i < right.size(); ++i) cells[width - right.size() + i] = std::string(1, right[i]);
    std::string row;
    for (const std::string& cell : cells) row += cell;
    return row;
}

// The help the status line shows while connected. It keeps its leading space because a status line
// without a message starts with it; when a message comes first, the space is trimmed.
constexpr std::string_view connected_help =
    " ↑↓/jk:select  Tab:focus  /:symbol  b:buy  s:sell  x:close/cancel  o:depth  t:prints  g:locate  a:accounts  r:refresh  l:log  Esc:config  q:quit";

// Golden of the whole 120x30 screen for the fixture's trading session: header, metrics box, quote
// line, both tables and the status line, checked row by row as text.
TEST(GoldenScreen, TradingSessionAt120x30) {
    App app = render_test::trading_app();
    // Selects the second positions row. Only text is compared below, so the selection's styling
    // plays no part in this golden.
    app.positions_table.selected = 1;
    // Gives the status line a message, so the message appears before the help.
    app.status_message = "Connected to ibkr";
    const Screen screen(app, 120, 30);

    const std::vector<std::string> expected{
        " ibkr   DU123  PAPER  (2 accounts — a:switch)   CONNECTED",
        "┌──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┐",
        "│  Equity 101234.50     BP 400000.00     Open P&L -12.30                                                               │",
        "│  Day RPL 270.00     Margin 2500.00                                                                                   │",
        "└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘",
        "  AAPL  Bid 189.50  Ask 189.60  Last 189.55  │  S-!:buy×1  S-@:buy×2  M-1:sell×1  M-2:sell×2  S-C:½close  S-X:close",
        "┌ Positions (3) — Tab:switch ──────────────────────────────────────────────────────────────────────────────────────────┐",
        "│Symbol              Qty             Cost             Cost Basis       Last            Open P&L                        │",
        "│AAPL                30.0            330.00           11.00            189.55          +5356.50         x:close        │",
        "│MSFT                -5.0            -1500.00         300.00           --              --               x:close        │",
        "│TSLA                0.0             --               --               --              --                              │",
        "│                                                                                                                      │",
        "│                                                                                                                      │",
        "│                                                                                                                      │",
        "└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘",
        "┌ Orders (4) ──────────────────────────────────────────────────────────────────────────────────────────────────────────┐",
        "│Symbol Side Type   Qty    Limit   Fill    P&L      Status    Time     Filled  TIF Reason                              │",
        "│MSFT   SELL LIMIT  5.0    301.25  --               WORKING   14:05:00 --/5    --                                      │",
        "│AAPL   SELL LIMIT  120.0  12.00   12.00   +220.00  FILLED    14:03:07 120/120 --                                      │",
        "│AAPL   BUY  LIMIT  50.0   11.00   11.00            FILLED    14:00:02 50/50   --                                      │",
        "│AAPL   BUY  LIMIT  100.0  10.00   10.00            FILLED    14:00:01 100/100 --                                      │",
    };
    // The 21 expected rows are rows 0 to 20: header, metrics box, quote line, the whole positions
    // box, and the orders box down to its last order.
    EXPECT_EQ(screen.lines(0, 21), expected);
    const std::string blank_row = "│" + std::string(118, ' ') + "│";
    // Rows 21 to 27 are the empty rest of the orders box: 118 spaces between the two side borders
    // make the 120 columns.
    for (std::uint16_t y = 21; y < 28; ++y) EXPECT_EQ(screen.line(y), blank_row) << "row " << y;
    // Row 28 is the orders box's bottom border; row 29, the last row, is the status line.
    EXPECT_THAT(screen.line(28), ::testing::StartsWith("└────"));

    // The status line: the message and the help on the left, cut before the version at the right end.
    const std::string left = fmt::format(" Connected to ibkr   {}", trim_leading_space(connected_help));
    // At 120 columns the message and the help together are longer than the row. The expected row
    // is therefore the left text cut by overlay_right, one blank cell, then the version and a
    // trailing space at the right edge.
    EXPECT_EQ(screen.buffer().row_text(29), overlay_right(left, fmt::format("v{} ", program_version()), 120));
}

// The version reads as three dot-separated numbers, a space, and a lower-case alphanumeric
// revision in parentheses.
TEST(ProgramVersion, IsReleaseAndRevision) {
    EXPECT_THAT(std::string(program_version()), ::testing::MatchesRegex(R"([0-9]+\.[0-9]+\.[0-9]+ \([0-9a-z]+\))"));
}

// One header case: the test name, the change made to a default App, the exact row 0 expected, and
// the look of the state badge at the row's right end.
struct HeaderCase {
    std::string name;
    std::function<void(App&)> setup;
    std::string expected;
    Look badge;
};

// The badge is yellow while connecting, green when connected and red when disconnected, always
// bold, with black or white text.
const Look connecting_badge{Color::Black, Color::Yellow, true};
const Look connected_badge{Color::Black, Color::Green, true};
const Look disconnected_badge{Color::White, Color::Red, true};

std::vector<HeaderCase> header_cases() {
    // Only switches the broker type. The DisconnectedIbkrIsUpperCase case shows a disconnected
    // header spelling the type in upper case, while the connected case shows the name passed to
    // connect.
    auto ibkr = [](App& app) { app.config.broker.broker_type = config::BrokerType::Ibkr; };
    return {
        {"DisconnectedDxTrade", [](App&) {}, " dxTrade   press c to connect   DISCONNECTED", disconnected_badge},
        {"DisconnectedIbkrIsUpperCase", ibkr, " IBKR   press c to connect   DISCONNECTED", disconnected_badge},
        {"Connecting",
         [](App& app) { app.connecting = true; },
         " dxTrade   press c to connect   CONNECTING…", connecting_badge},
        {"ConnectedIbkrUsesTheHandlesName",
         [&](App& app) {
             ibkr(app);
             connect(app, "ibkr");
         },
         " ibkr    CONNECTED", connected_badge},
        {"ConnectingWinsOverConnected",
         [](App& app) {
             // Connected first, then marked connecting: the badge must still say CONNECTING…, even
             // with a connection in place.
             connect(app, "ibkr");
             app.connecting = true;
         },
         " ibkr    CONNECTING…", connecting_badge},
        {"OnePaperAccount",
         [](App& app) {
             connect(app, "dxtrade");
             // One account that is both current and the only one: the header shows its code and
             // PAPER, with no count and no switch hint.
             app.state.current_account = account("1001", "DX-1001", true);
             app.state.accounts = {*app.state.current_account};
         },
         " dxtrade   DX-1001  PAPER   CONNECTED", connected_badge},
        {"LiveAccountWithoutCodeShowsIdAndCount",
         [](App& app) {
             connect(app, "ibkr");
             // With no code and no paper flag, the header falls back to the id U9 and shows LIVE.
             // Three accounts bring the "(3 accounts — a:switch)" hint.
             app.state.current_account = account("U9", std::nullopt, std::nullopt);
             app.state.accounts = {account("U9", std::nullopt, std::nullopt), account("U8", "x", false),
                                   account("U7", "y", true)};
         },
         " ibkr   U9  LIVE  (3 accounts — a:switch)   CONNECTED", connected_badge},
        {"AccountKeptAfterAFailedStreamShowsDisconnected",
         [](App& app) { app.state.current_account = account("U9", "U9", false); },
         " dxTrade   U9  LIVE   DISCONNECTED", disconnected_badge},
    };
}

// Runs ShowsBrokerAccountAndBadge once per header_cases entry.
class HeaderLine : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderLine, ShowsBrokerAccountAndBadge) {
    // A default App, which the empty setup leaves disconnected, as the DisconnectedDxTrade case
    // expects.
    App app;
    GetParam().setup(app);
    const Screen screen(app, 120, 30);
    EXPECT_EQ(screen.line(0), GetParam().expected);
    // The first two cells, the leading space and the first letter of the broker name, are black on
    // cyan in bold in every case.
    EXPECT_EQ(look(screen.cell(0, 0)), (Look{Color::Black, Color::Cyan, true}));
    EXPECT_EQ(look(screen.cell(1, 0)), (Look{Color::Black, Color::Cyan, true}));
    // The badge starts right after the two plain spaces that follow the account text.
    const std::string& text = GetParam().expected;
    // The badge word is the text after the last space: DISCONNECTED, CONNECTING… or CONNECTED.
    const std::string badge_word = text.substr(text.find_last_of(' ') + 1);
    const ui::Cell& badge = screen.cell_of(0, badge_word);
    EXPECT_EQ(look(badge), GetParam().badge);
    const auto badge_x = *screen.column_of(0, badge_word);
    // The badge's look starts one cell before its word, while the cell two to the left keeps the
    // default look. For example, of the four spaces before CONNECTED in the connected case, only
    // the last takes the badge's look.
    EXPECT_EQ(look(screen.cell(static_cast<std::uint16_t>(badge_x - 1), 0)), GetParam().badge);
    EXPECT_EQ(look(screen.cell(static_cast<std::uint16_t>(badge_x - 2), 0)), Look{});
}

// The case name becomes the test's name suffix. Each name must therefore be unique and made only
// of letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Cases, HeaderLine, ::testing::ValuesIn(header_cases()),
                         [](const auto& param_info) { return param_info.param.name; });

TEST(HeaderLine, AccountTextIsWhite) {
    App app = render_test::trading_app();
    const Screen screen(app, 120, 30);
    // In the session's header, both the account code and the "accounts" word of the count hint are
    // plain white, not bold.
    EXPECT_EQ(look(screen.cell_of(0, "DU123")), (Look{Color::White, Color::Reset, false}));
    EXPECT_EQ(look(screen.cell_of(0, "accounts")), (Look{Color::White, Color::Reset, false}));
}

TEST(MetricsBox, ColoursOnlyTheProfitAndLossBySign) {
    App app = render_test::trading_app();
    const Screen screen(app, 120, 30);
    const Look white_bold{Color::White, Color::Reset, true};
    // cell takes column then row: column 0 of row 1 is the metrics box's top-left corner, in grey
    // like the labels.
    EXPECT_EQ(look(screen.cell(0, 1)), (Look{Color::Gray}));  // border
    EXPECT_EQ(look(screen.cell_of(2, "Equity")), (Look{Color::Gray}));
    // Amounts that are present are white bold.
    EXPECT_EQ(look(screen.cell_of(2, "101234.50")), white_bold);
    EXPECT_EQ(look(screen.cell_of(2, "400000.00")), white_bold);
    // Open P&L -12.30 is negative, so red. Day RPL 270.00 on the next row is positive, so green.
    // Margin stays white bold whatever its value.
    EXPECT_EQ(look(screen.cell_of(2, "-12.30")), (Look{Color::Red, Color::Reset, true}));
    EXPECT_EQ(look(screen.cell_of(3, "270.00")), (Look{Color::Green, Color::Reset, true}));
    EXPECT_EQ(look(screen.cell_of(3, "2500.00")), white_bold);
    EXPECT_EQ(look(screen.cell_of(3, "Margin")), (Look{Color::Gray}));
}

TEST(MetricsBox, AbsentMetricsShowDashes) {
    App app;
    // Connected, but the state holds no metrics, so every value shows "--".
    connect(app, "ibkr");
    const Screen screen(app, 120, 30);
    EXPECT_THAT(screen.line(2), ::testing::StartsWith("│  Equity --     BP --     Open P&L --   "));
    EXPECT_THAT(screen.line(3), ::testing::StartsWith("│  Day RPL --     Margin --   "));
    // Equity, buying power and margin stay white; the P&L dashes are dark grey.
    const auto dashes_after = [&](std::uint16_t y, std::string_view label) {
        // Finds the label in row y and steps over the label and the one space after it to the
        // first dash. For example, "Equity" starts at column 3, after "│" and two spaces, so its
        // first dash is at 3 + 6 + 1 = 10.
        return look(screen.cell(static_cast<std::uint16_t>(*screen.column_of(y, label) + label.size() + 1), y));
    };
    const Look white_bold{Color::White, Color::Reset, true};
    const Look dark_grey_bold{Color::DarkGray, Color::Reset, true};
    EXPECT_EQ(dashes_after(2, "Equity"), white_bold);
    EXPECT_EQ(dashes_after(2, "BP"), white_bold);
    // Only the two P&L values dim their dashes to dark grey.
    EXPECT_EQ(dashes_after(2, "Open P&L"), dark_grey_bold);
    EXPECT_EQ(dashes_after(3, "Day RPL"), dark_grey_bold);
    EXPECT_EQ(dashes_after(3, "Margin"), white_bold);
}

// One quote-line case: the name, the change made to the trading session, and the exact text of row
// 5.
struct QuoteCase {
    std::string name;
    std::function<void(App&)> setup;
    std::string expected;
};

std::vector<QuoteCase> quote_cases() {
    // The fixture's default hotkeys as the quote line shows them, after the "│" that separates
    // them from the quote. Every case that keeps these hotkeys ends with this text.
    const std::string default_labels =
        "│  S-!:buy×1  S-@:buy×2  M-1:sell×1  M-2:sell×2  S-C:½close  S-X:close";
    return {
        {"NoActiveSymbolShowsTheHintOnly", [](App& app) { app.active_symbol.reset(); },
         "  navigate to a position or order — that symbol becomes active for hotkeys"},
        {"FullQuoteAndDefaultHotkeys", [](App&) {},
         "  AAPL  Bid 189.50  Ask 189.60  Last 189.55  " + default_labels},
        {"NoQuote", [](App& app) { app.active_symbol = "ZZZ"; }, "  ZZZ  no quote  " + default_labels},
        {"OnlyTheValuesPresent",
         [](App& app) { app.state.quotes["AAPL"] = model::PriceQuote{.last = 7.0, .symbol = "AAPL"}; },
         "  AAPL  Last 7.00  " + default_labels},
        // A quote without prices (e.g. cleared when its subscription ended) is no quote.
        {"EmptyQuoteSaysNoQuote",
         [](App& app) { app.state.quotes["AAPL"] = model::PriceQuote{.symbol = "AAPL"}; },
         "  AAPL  no quote  " + default_labels},
        {"DelayedQuoteIsMarkedAndSizesFollowTheirPrices",
         [](App& app) {
             // Each size follows its own price after "×", and a fractional size keeps its fraction
             // (0.5 shows as ×0.5). DELAYED comes after the prices. The designators follow the
             // members' declaration order, as C++20 requires.
             app.state.quotes["AAPL"] = model::PriceQuote{.bid = 189.5, .ask = 189.6, .symbol = "AAPL",
                                                          .bid_size = 300, .ask_size = 0.5, .delayed = true};
         },
         "  AAPL  Bid 189.50 ×300  Ask 189.60 ×0.5  DELAYED  " + default_labels},
        {"NoHotkeys",
         [](App& app) {
             // Without hotkeys, the separator and all labels disappear. ZZZ has no quote, so the
             // row holds only the symbol and "no quote".
             app.config.hotkeys.clear();
             app.active_symbol = "ZZZ";
         },
         "  ZZZ  no quote"},
        {"FractionalQuantityIsTruncated",
         [](App& app) {
             // A quantity of 2.7 shows as ×2, a hotkey without a quantity shows no count, and Ctrl
             // and Alt become C- and M-.
             app.config.hotkeys = {{"Shift+B", "limit_buy", 2.7, std::nullopt},
                                   {"Ctrl+Alt+F", "flatten", std::nullopt, std::nullopt}};
         },
         "  AAPL  Bid 189.50  Ask 189.60  Last 189.55  │  S-B:buy×2  C-M-F:flatten"},
    };
}

// Runs ShowsSymbolQuoteAndHotkeys once per quote_cases entry.
class QuoteLine : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteLine, ShowsSymbolQuoteAndHotkeys) {
    App app = render_test::trading_app();
    GetParam().setup(app);
    // 160 columns leave room for the whole hotkey list, so row 5 is compared uncut.
    EXPECT_EQ(Screen(app, 160, 30).line(5), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuoteLine, ::testing::ValuesIn(quote_cases()),
                         [](const auto& param_info) { return param_info.param.name; });

TEST(QuoteLine, Styles) {
    App app = render_test::trading_app();
    const Screen screen(app, 160, 30);
    // The symbol is white bold and the labels dark grey. The bid is green bold, the ask red bold,
    // and the last price plain white.
    EXPECT_EQ(look(screen.cell_of(5, "AAPL")), (Look{Color::White, Color::Reset, true}));
    EXPECT_EQ(look(screen.cell_of(5, "Bid")), (Look{Color::DarkGray}));
    EXPECT_EQ(look(screen.cell_of(5, "189.50")), (Look{Color::Green, Color::Reset, true}));
    EXPECT_EQ(look(screen.cell_of(5, "189.60")), (Look{Color::Red, Color::Reset, true}));
    EXPECT_EQ(look(screen.cell_of(5, "189.55")), (Look{Color::White}));
    EXPECT_EQ(look(screen.cell_of(5, "│")), (Look{Color::DarkGray}));
    EXPECT_EQ(look(screen.cell_of(5, "S-!:buy×1")), (Look{Color::Cyan}));
    // Checked at offset 8 of the nine-character "S-X:close", so the cyan covers the label's end as
    // well as its start.
    EXPECT_EQ(look(screen.cell_of(5, "S-X:close", 8)), (Look{Color::Cyan}));

    app.active_symbol.reset();
    // With no active symbol, the hint takes the quote's place and is dark grey.
    EXPECT_EQ(look(Screen(app, 160, 30).cell_of(5, "navigate")), (Look{Color::DarkGray}));
}

TEST(HotkeyLabel, QuantityIsAWholeNumberSaturatedAtTheLimits) {
    // Quantities truncate toward zero (2.7 to 2, -2.7 to -2, 0.4 to 0) and NaN gives 0. Values
    // past the range of a signed 64-bit integer, infinity included, clamp to its largest or
    // smallest value. A missing quantity counts as 1.
    const std::vector<std::pair<std::optional<double>, std::string>> cases{
        {std::nullopt, "buy×1"},
        {2.7, "buy×2"},
        {-2.7, "buy×-2"},
        {0.4, "buy×0"},
        {std::nan(""), "buy×0"},
        {1e30, "buy×9223372036854775807"},
        {-1e30, "buy×-9223372036854775808"},
        {std::numeric_limits<double>::infinity(), "buy×9223372036854775807"},
    };
    for (const auto& [quantity, expected] : cases) {
        // Shift+! becomes S-! and limit_buy becomes buy.
        EXPECT_EQ(hotkey_label({"Shift+!", "limit_buy", quantity, std::nullopt}), "S-!:" + expected);
    }
    // Modifiers keep their order, Alt as M- before Shift as S-. The fourth field does not appear
    // in the label.
    EXPECT_EQ(hotkey_label({"Alt+Shift+2", "limit_sell", 3.0, 0.05}), "M-S-2:sell×3");
    // close_half shows as ½close with no count, even with a quantity of 5.
    EXPECT_EQ(hotkey_label({"Shift+C", "close_half", 5.0, std::nullopt}), "S-C:½close");
}

// One status-line case: the text expected at the left, before the padding and the version.
struct StatusCase {
    std::string name;
    std::function<void(App&)> setup;
    std::string expected_left;
};

std::vector<StatusCase> status_cases() {
    // Disconnected offers connect, config and quit; connecting offers only quit; connected shows
    // the full help.
    return {
        {"Disconnected", [](App&) {}, " c:connect  Esc:config  q:quit"},
        {"Connecting", [](App& app) { app.connecting = true; }, " connecting…  q:quit"},
        {"Connected", [](App& app) { connect(app, "ibkr"); }, std::string(connected_help)},
        {"MessageThenHelpWithoutItsLeadingSpace",
         [](App& app) { app.status_message = "Disconnected"; }, " Disconnected   c:connect  Esc:config  q:quit"},
    };
}

// Runs HelpMessageAndVersion once per status_cases entry.
class StatusLine : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusLine, HelpMessageAndVersion) {
    App app;
    GetParam().setup(app);
    // 200 columns fit each left text whole, so the row is the left text, spaces, then the version.
    const Screen screen(app, 200, 30);
    const std::string version = fmt::format("v{} ", program_version());
    // The padding fills the columns between the two parts. display_width counts "…" as one column,
    // while the ASCII version is measured in bytes. For example, " c:connect  Esc:config  q:quit"
    // is 30 columns, so 170 minus the version's length in spaces follow it.
    const std::string expected =
        GetParam().expected_left +
        std::string(200 - ui::display_width(GetParam().expected_left) - version.size(), ' ') + version;
    EXPECT_EQ(screen.buffer().row_text(29), expected);
    // 199 - (size - 1) is the version's first column, its "v", which is dark grey.
    EXPECT_EQ(look(screen.cell(199 - static_cast<std::uint16_t>(version.size() - 1), 29)), (Look{Color::DarkGray}));
}

INSTANTIATE_TEST_SUITE_P(Cases, StatusLine, ::testing::ValuesIn(status_cases()),
                         [](const auto& param_info) { return param_info.param.name; });

TEST(StatusLine, MessageIsFramedWhiteOnDarkGreyHelpIsGrey) {
    App app;
    app.status_message = "Buy error: refused";
    const Screen screen(app, 120, 30);
    const Look message{Color::White, Color::DarkGray, false};
    // Column 0, the space before the message, already takes the message's white-on-dark-grey look.
    EXPECT_EQ(look(screen.cell(0, 29)), message);  // the framing space
    EXPECT_EQ(look(screen.cell_of(29, "refused", 6)), message);
    // The cell right after the seven characters of "refused" is the closing framing space, also in
    // the message look.
    EXPECT_EQ(look(screen.cell(static_cast<std::uint16_t>(*screen.column_of(29, "refused") + 7), 29)), message);
    // The help after the message stays grey.
    EXPECT_EQ(look(screen.cell_of(29, "c:connect")), (Look{Color::Gray}));

    app.status_message.clear();
    // Without a message, column 0 is the help's own leading space, which is grey.
    EXPECT_EQ(look(Screen(app, 120, 30).cell(0, 29)), (Look{Color::Gray}));
}

}  // namespace
}  // namespace kelvaro::app
