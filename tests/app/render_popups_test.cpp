// The popups: order entry form, settings editor and account picker, their
// placement, and drawing on terminals too small for the layout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/draw/render_bands.hpp"
#include "app/draw/render_text.hpp"
#include "render_fixture.hpp"

namespace kelvaro::app {
namespace {

using render_test::account;
using render_test::grey;
using render_test::Look;
using render_test::look;
using render_test::Screen;
using render_test::white;
using ui::Color;

// `cursor` is black on white and bold, the look of the focused field's text and its ▌.
const Look dark_grey{Color::DarkGray};
const Look cursor{Color::Black, Color::White, true};

// The inner lines of a popup: rows [top, top + count) between columns [left, right).
std::vector<std::string> popup_lines(const Screen& screen, std::uint16_t left, std::uint16_t right,
                                     std::uint16_t top, std::uint16_t count) {
    // `find_last_not_of` returns npos on an all-space row, and npos + 1 wraps to 0, so the whole
    // row is erased to "".
    std::vector<std::string> rows;
    for (std::uint16_t y = top; y < top + count; ++y) {
        std::string row = screen.text(y, left, right);
        row.erase(row.find_last_not_of(' ') + 1);
        rows.push_back(row);
    }
    return rows;
}

// The order entry popup at 120x30 is 86x8 at (17, 11); its inner area 84x6 at (18, 12).
constexpr std::uint16_t oe_left = 18, oe_right = 102, oe_top = 12;

// Focus 1 is the quantity field, which the golden shows with the ▌ after "10".
App order_entry_app() {
    App app = render_test::trading_app();
    app.mode = Mode::OrderEntry;
    app.order_entry.symbol = "AAPL";
    app.order_entry.qty = "10";
    app.order_entry.focus = 1;
    return app;
}

// Worked placement: (120 − 86) / 2 = 17 and (30 − 8) / 2 = 11. The cyan corners are therefore at
// (17, 11) and (17 + 85, 11 + 7) = (102, 18).
TEST(OrderEntryPopup, GoldenWithQuoteAndFocusOnQuantity) {
    App app = order_entry_app();
    const Screen screen(app, 120, 30);
    EXPECT_EQ(screen.text(11, 17, 32), "┌ Order Entry ─");
    EXPECT_EQ(look(screen.cell(17, 11)), (Look{Color::Cyan}));
    EXPECT_EQ(look(screen.cell(102, 18)), (Look{Color::Cyan}));
    EXPECT_EQ(popup_lines(screen, oe_left, oe_right, oe_top, 6),
              (std::vector<std::string>{
                  "  AAPL  Bid 189.50  Ask 189.60  Last 189.55",
                  "",
                  "  Symbol AAPL           Qty 10▌   Price",
                  "  Side  BUY | SELL     Type  LIMIT | MARKET     TIF  DAY | GTC      SEND",
                  "  Tab:next field   ←→ Space:toggle   Enter:send   Esc:back",
                  "",
              }));
    // The popup blanks what lies under it.
    EXPECT_EQ(look(screen.cell(oe_left + 50, oe_top + 5)), Look{});
}

// `cell_of` finds the first match on the row, so on the fields row "AAPL" is the value after the
// "Symbol" label. Offset 11 lands in the value's padding, which keeps the value's white. The
// cursor look covers "10▌" (three cells), and the fourth cell is already grey label text.
TEST(OrderEntryPopup, FieldStyles) {
    App app = order_entry_app();
    const Screen screen(app, 120, 30);
    const std::uint16_t fields = oe_top + 2;
    EXPECT_EQ(look(screen.cell_of(fields, "Symbol")), grey);
    EXPECT_EQ(look(screen.cell_of(fields, "AAPL")), white);
    EXPECT_EQ(look(screen.cell_of(fields, "AAPL", 11)), white);  // the padding
    EXPECT_EQ(look(screen.cell_of(fields, "10▌")), cursor);
    EXPECT_EQ(look(screen.cell_of(fields, "10▌", 2)), cursor);
    EXPECT_EQ(look(screen.cell_of(fields, "10▌", 3)), grey);  // "   Price " follows at once

    const std::uint16_t quote = oe_top;
    EXPECT_EQ(look(screen.cell_of(quote, "AAPL")), (Look{Color::Cyan, Color::Reset, true}));
    EXPECT_EQ(look(screen.cell_of(quote, "Bid")), grey);
    EXPECT_EQ(look(screen.cell_of(quote, "189.50")), (Look{Color::Green, Color::Reset, true}));
    EXPECT_EQ(look(screen.cell_of(quote, "189.60")), (Look{Color::Red, Color::Reset, true}));
    EXPECT_EQ(look(screen.cell_of(quote, "189.55")), white);
    EXPECT_EQ(look(screen.cell_of(oe_top + 4, "Tab:next")), grey);
}

// `setup` changes the form before drawing. `looks` pairs each option's padded text with the
// expected look of its first two cells.
struct ChoiceCase {
    std::string name;
    std::function<void(OrderEntry&)> setup;
    std::vector<std::pair<std::string, Look>> looks;  // option text -> look of its first cell
};

// From these cases: the chosen option is black and bold on its group's colour, with green BUY, red
// SELL, yellow order type and blue time in force. Unchosen options are grey unless their group has
// focus (3 side, 4 type, 5 time in force), in which case they are white.
std::vector<ChoiceCase> choice_cases() {
    const Look green{Color::Black, Color::Green, true}, red{Color::Black, Color::Red, true};
    const Look yellow{Color::Black, Color::Yellow, true}, blue{Color::Black, Color::Blue, true};
    return {
        {"Defaults",
         [](OrderEntry& f) { f.focus = 0; },
         {{" BUY ", green}, {" SELL ", grey}, {" LIMIT ", yellow}, {" MARKET ", grey}, {" DAY ", blue},
          {" GTC ", grey}}},
        {"FocusOnSideWhitensTheOtherSide",
         [](OrderEntry& f) { f.focus = 3; },
         {{" BUY ", green}, {" SELL ", white}, {" MARKET ", grey}, {" GTC ", grey}}},
        {"SellMarketGtcWithFocusOnType",
         [](OrderEntry& f) {
             f.side = OrderSide::Sell;
             f.order_type = OrderKind::Market;
             f.tif = TimeInForce::Gtc;
             f.focus = 4;
         },
         {{" BUY ", grey}, {" SELL ", red}, {" LIMIT ", white}, {" MARKET ", yellow}, {" DAY ", grey},
          {" GTC ", blue}}},
        {"FocusOnTimeInForce", [](OrderEntry& f) { f.focus = 5; }, {{" GTC ", white}, {" SELL ", grey}}},
    };
}

class OrderEntryChoices : public ::testing::TestWithParam<ChoiceCase> {};

// Checking offsets 0 and 1 makes sure the style covers the padded label and not only its leading
// space. The separators stay grey and SEND keeps its cyan look whatever is chosen.
TEST_P(OrderEntryChoices, ChosenOptionIsBoldOnItsColour) {
    App app = order_entry_app();
    GetParam().setup(app.order_entry);
    const Screen screen(app, 120, 30);
    const std::uint16_t choices = oe_top + 3;
    for (const auto& [text, expected] : GetParam().looks) {
        EXPECT_EQ(look(screen.cell_of(choices, text)), expected) << text;
        EXPECT_EQ(look(screen.cell_of(choices, text, 1)), expected) << text;
    }
    EXPECT_EQ(look(screen.cell_of(choices, "|")), grey);
    EXPECT_EQ(look(screen.cell_of(choices, " SEND ")), (Look{Color::Black, Color::Cyan, true}));
}

INSTANTIATE_TEST_SUITE_P(Cases, OrderEntryChoices, ::testing::ValuesIn(choice_cases()),
                         [](const auto& param_info) { return param_info.param.name; });

// A default `OrderEntry` shows a prompt where the quote line would be, and the ▌ right after the
// empty symbol.
TEST(OrderEntryPopup, EmptyFormNoQuoteAndMessage) {
    App app = order_entry_app();
    app.order_entry = OrderEntry{};
    const Screen empty(app, 120, 30);
    EXPECT_EQ(popup_lines(empty, oe_left, oe_right, oe_top, 3),
              (std::vector<std::string>{"  type a symbol, then Tab to Qty", "", "  Symbol ▌   Qty            Price"}));
    EXPECT_EQ(look(empty.cell_of(oe_top, "type")), grey);

    // The focused field's own trailing spaces go with the padding.
    app.order_entry = OrderEntry{.symbol = "ZZZ ", .qty = "1.5", .price = "2", .message = "Sent: accepted", .focus = 0};
    const Screen filled(app, 120, 30);
    EXPECT_EQ(popup_lines(filled, oe_left, oe_right, oe_top, 5),
              (std::vector<std::string>{
                  "  ZZZ   no quote yet",  // the symbol as typed, its space included
                  "",
                  "  Symbol ZZZ▌   Qty 1.5        Price 2",
                  "  Side  BUY | SELL     Type  LIMIT | MARKET     TIF  DAY | GTC      SEND",
                  "  Sent: accepted",
              }));
    EXPECT_EQ(look(filled.cell_of(oe_top, "ZZZ")), (Look{Color::Cyan, Color::Reset, true}));
    EXPECT_EQ(look(filled.cell_of(oe_top, "no quote yet")), grey);
    EXPECT_EQ(look(filled.cell_of(oe_top + 4, "Sent")), (Look{Color::White, Color::Reset, true}));
}

// The settings popup at 120x30 is 66x16 at (27, 7); its inner area 64x14 at (28, 8).
constexpr std::uint16_t cfg_left = 28, cfg_right = 92, cfg_top = 8;

// A dxTrade form whose focus 2 is the username, as the golden's ▌ shows.
App config_app(std::string password) {
    App app = render_test::trading_app();
    app.mode = Mode::ConfigEditor;
    app.config_editor = ConfigEditor{.base_url = "https://dx.example",
                                     .username = "trader",
                                     .password = std::move(password),
                                     .account_id = "1001",
                                     .debug_log = "~/k.log",
                                     .focus = 2};
    return app;
}

// Placement: (120 − 66) / 2 = 27 and (30 − 16) / 2 = 7. The hints on the right are cut at the
// 64-cell inner width, which leaves "empty =" and "from the".
TEST(ConfigEditorPopup, GoldenDxTrade) {
    App app = config_app("secret12");
    const Screen screen(app, 120, 30);
    EXPECT_EQ(screen.text(7, 27, 44), "┌ Configuration ─");
    EXPECT_EQ(look(screen.cell(27, 7)), (Look{Color::Cyan}));
    EXPECT_EQ(popup_lines(screen, cfg_left, cfg_right, cfg_top, 14),
              (std::vector<std::string>{
                  "",
                  "  Broker     dxTrade  |  IBKR    ←→/Space:toggle",
                  "",
                  "  URL       https://dx.example",
                  "  Username  trader▌",
                  "  Password  ********",
                  "",
                  "  Account   1001                                        optional",
                  "  Allow live No   |  Yes",
                  "  Debug log ~/k.log                                     empty =",
                  "  Max qty                                               empty =",
                  "  Max value                                             empty =",
                  "  Max dist %                                            from the",
                  "  Tab:next field   Enter:save   Esc:cancel",
              }));
    EXPECT_EQ(look(screen.cell_of(cfg_top + 4, "trader▌")), cursor);
    // Offset 6 is the ▌ after the six letters of "trader", so the cursor look covers the value and
    // the cursor.
    EXPECT_EQ(look(screen.cell_of(cfg_top + 4, "trader▌", 6)), cursor);
    EXPECT_EQ(look(screen.cell_of(cfg_top + 3, "https")), white);
    EXPECT_EQ(look(screen.cell_of(cfg_top + 3, "URL")), grey);
    EXPECT_EQ(look(screen.cell_of(cfg_top + 7, "optional")), dark_grey);
    EXPECT_EQ(look(screen.cell_of(cfg_top + 13, "Tab")), grey);
}

// "pässwörd" has eight characters, but ä and ö take two UTF-8 bytes each, which gives ten stars.
// Focus 3 adds the ▌ to the masked value. The scan for the plain password is skipped when it is
// empty, because find("") matches at 0.
TEST(ConfigEditorPopup, PasswordIsOneStarPerByteAndNeverShown) {
    const std::vector<std::tuple<std::string, int, std::string>> cases{
        {"secret12", 2, "  Password  ********"},
        {"pässwörd", 2, "  Password  **********"},  // eight characters, ten bytes
        {"secret12", 3, "  Password  ********▌"},
        {"", 2, "  Password"},
    };
    for (const auto& [password, focus, expected] : cases) {
        App app = config_app(password);
        app.config_editor.focus = focus;
        const Screen screen(app, 120, 30);
        EXPECT_EQ(popup_lines(screen, cfg_left, cfg_right, cfg_top + 5, 1).at(0), expected) << password;
        if (!password.empty()) {
            for (const std::string& row : screen.all_lines()) EXPECT_EQ(row.find(password), std::string::npos) << row;
        }
    }
}

// In the IBKR layout, Gateway and Client ID take the URL and Username rows, the password row is
// blank, and the error replaces the help line in bold white. The chosen options are black on cyan.
// Unchosen options are white in the focused group (focus 7, live trading) and dark grey elsewhere,
// and the focus-0 redraw swaps that.
TEST(ConfigEditorPopup, IbkrLayoutChoicesAndError) {
    App app = config_app("secret12");
    app.config_editor.broker_is_ibkr = true;
    app.config_editor.gateway_address = "127.0.0.1:4002";
    app.config_editor.client_id = "2001";
    app.config_editor.allow_live = true;
    app.config_editor.focus = 7;
    app.config_editor.error = "Gateway address is required.";
    const Screen screen(app, 120, 30);
    const std::vector<std::string> lines = popup_lines(screen, cfg_left, cfg_right, cfg_top, 14);
    EXPECT_EQ(lines.at(3), "  Gateway   127.0.0.1:4002");
    EXPECT_EQ(lines.at(4), "  Client ID 2001");
    EXPECT_EQ(lines.at(5), "");
    EXPECT_EQ(lines.at(13), "  Gateway address is required.");
    EXPECT_EQ(look(screen.cell_of(cfg_top + 13, "Gateway")), (Look{Color::White, Color::Reset, true}));

    const Look chosen{Color::Black, Color::Cyan, true};
    EXPECT_EQ(look(screen.cell_of(cfg_top + 1, " IBKR ")), chosen);
    EXPECT_EQ(look(screen.cell_of(cfg_top + 1, " dxTrade ")), dark_grey);
    // Offset 1 skips the leading space and checks the bar itself.
    EXPECT_EQ(look(screen.cell_of(cfg_top + 1, " | ", 1)), dark_grey);
    EXPECT_EQ(look(screen.cell_of(cfg_top + 8, " Yes ")), chosen);
    EXPECT_EQ(look(screen.cell_of(cfg_top + 8, " No  ")), white);

    app.config_editor.focus = 0;
    const Screen broker_focused(app, 120, 30);
    EXPECT_EQ(look(broker_focused.cell_of(cfg_top + 1, " dxTrade ")), white);
    EXPECT_EQ(look(broker_focused.cell_of(cfg_top + 8, " No  ")), dark_grey);
}

// The extra accounts are named A0, A1 and so on, have no code, and are paper on even indices.
App picker_app(int extra_accounts) {
    App app = render_test::trading_app();  // DU123 (active, paper) and U9 (live, no code)
    for (int i = 0; i < extra_accounts; ++i) {
        app.state.accounts.push_back(account(fmt::format("A{}", i), std::nullopt, i % 2 == 0));
    }
    app.mode = Mode::AccountPicker;
    return app;
}

// Placement: 3 accounts, a blank line, the help line and two borders make 7 rows, so y = (30 − 7)
// / 2 = 11 and x = (120 − 50) / 2 = 35. The rows here include the border columns. U9 has no code,
// so its id is shown in its place.
TEST(AccountPicker, ListsAccountsWithMarkerAndHelp) {
    App app = picker_app(1);
    app.state.accounts.back().accountCode = "Z";
    app.picker_index = 2;
    const Screen screen(app, 120, 30);
    // 50x7 at (35, 11): three accounts, one empty line, the help.
    EXPECT_EQ(screen.text(11, 35, 53), "┌ Switch Account ─");
    EXPECT_EQ(popup_lines(screen, 35, 85, 12, 6),
              (std::vector<std::string>{
                  "│● DU123 · DU123 · PAPER                         │",
                  "│  U9 · U9 · LIVE                                │",
                  "│  A0 · Z · PAPER                                │",
                  "│                                                │",
                  "│ ↑↓:select  Enter:switch  Esc:cancel            │",
                  "└────────────────────────────────────────────────┘",
              }));
    EXPECT_EQ(look(screen.cell(36, 12)), (Look{Color::White, Color::Reset, true}));   // active
    EXPECT_EQ(look(screen.cell(36, 13)), (Look{Color::White, Color::Reset, false}));  // other
    EXPECT_EQ(look(screen.cell(40, 14)), (Look{Color::Black, Color::Cyan, true}));    // picked
    EXPECT_EQ(look(screen.cell(37, 16)), grey);
}

// Thirty accounts would need 34 rows, which is clamped to 20 at y = 0. That leaves 18 inner rows:
// 17 accounts (DU123, U9, A0–A14) and the help line, with no blank line. Index 25 is past the
// drawn rows, and A15 is never drawn.
TEST(AccountPicker, ClippedToTheTerminalHeightWithoutScrolling) {
    App app = picker_app(28);  // 30 accounts
    app.picker_index = 25;     // beyond the visible rows: nothing is highlighted
    const Screen screen(app, 120, 20);
    // 50x20 at (35, 0): 18 inner rows, 17 accounts and the help line.
    EXPECT_EQ(screen.text(0, 35, 53), "┌ Switch Account ─");
    const std::vector<std::string> lines = popup_lines(screen, 36, 84, 1, 18);
    EXPECT_EQ(lines.front(), "● DU123 · DU123 · PAPER");
    EXPECT_EQ(lines.at(16), "  A14 · A14 · PAPER");
    EXPECT_EQ(lines.at(17), " ↑↓:select  Enter:switch  Esc:cancel");
    EXPECT_EQ(screen.text(19, 35, 36), "└");
    for (std::uint16_t y = 1; y < 18; ++y) EXPECT_NE(screen.cell(40, y).bg, Color::Cyan) << "row " << y;
    for (const std::string& row : screen.all_lines()) EXPECT_EQ(row.find("A15"), std::string::npos) << row;
}

// Draws the popup, then the normal screen with a shorter status line into the same buffer. Every
// cell must then equal a fresh draw, so the render must overwrite the popup and the old status
// text completely.
TEST(Redraw, AClosedPopupLeavesNothingBehind) {
    App app = order_entry_app();
    ui::Buffer reused(ui::Rect{.x = 0, .y = 0, .width = 120, .height = 30});
    render(reused, reused.area(), app);
    app.mode = Mode::Normal;
    app.status_message = "x";  // a shorter status line than before
    render(reused, reused.area(), app);

    const Screen fresh(app, 120, 30);
    for (std::uint16_t y = 0; y < 30; ++y) {
        for (std::uint16_t x = 0; x < 120; ++x) {
            ASSERT_EQ(reused.at(x, y), fresh.cell(x, y)) << "cell " << x << "," << y;
        }
    }
}

// The size is clamped to the area, then centred with integer division. For example, (21 − 10) / 2
// = 5 gives x = 5 + 5 = 10, and (9 − 4) / 2 = 2 gives y = 3 + 2 = 5. A 0×0 popup sits at the
// area's centre.
TEST(PopupRect, ClampsAndCentres) {
    struct Case {
        std::uint16_t width, height;
        ui::Rect area, expected;
    };
    const std::vector<Case> cases{
        {86, 8, {0, 0, 120, 30}, {17, 11, 86, 8}},
        {10, 4, {5, 3, 21, 9}, {10, 5, 10, 4}},   // odd remainders round down
        {50, 34, {0, 0, 120, 20}, {35, 0, 50, 20}},  // taller than the area
        {66, 16, {2, 1, 40, 8}, {2, 1, 40, 8}},   // larger both ways
        {0, 0, {0, 0, 10, 10}, {5, 5, 0, 0}},
        {5, 5, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(popup_rect(c.width, c.height, c.area), c.expected)
            << c.width << "x" << c.height << " in " << c.area.width << "x" << c.area.height;
    }
}

// `fmt` gives two decimals and "--" for no value. `fmt_colored` colours zero green, negative
// numbers and NaN red, and a missing value dark grey.
TEST(FormatHelpers, TwoDecimalsAndColours) {
    EXPECT_EQ(fmt(std::nullopt), "--");
    EXPECT_EQ(fmt(1234.5), "1234.50");
    EXPECT_EQ(fmt(1e9), "1000000000.00");
    EXPECT_EQ(fmt_colored(std::nullopt), std::make_pair(std::string("--"), Color::DarkGray));
    EXPECT_EQ(fmt_colored(0.0), std::make_pair(std::string("0.00"), Color::Green));
    EXPECT_EQ(fmt_colored(-3.14159), std::make_pair(std::string("-3.14"), Color::Red));
    EXPECT_EQ(fmt_colored(std::nan("")).second, Color::Red);
}

// At 40 columns the header and quote lines are cut off, and only the top border of the orders box
// fits. The last row has the version, aligned right.
TEST(TinyTerminal, GoldenAt40x8) {
    App app = render_test::trading_app();
    app.status_message = "Connected to ibkr";
    const Screen screen(app, 40, 8);
    const std::vector<std::string> expected{
        " ibkr   DU123  PAPER  (2 accounts — a:sw",
        "┌──────────────────────────────────────┐",
        "│  Equity 101234.50     BP 400000.00   │",
        "│  Day RPL 270.00     Margin 2500.00   │",
        "└──────────────────────────────────────┘",
        "  AAPL  Bid 189.50  Ask 189.60  Last 189",
        "┌ Orders (4) ──────────────────────────┐",
    };
    EXPECT_EQ(screen.lines(0, 7), expected);
    const std::string version = fmt::format("v{} ", program_version());
    EXPECT_EQ(screen.text(7, static_cast<std::uint16_t>(40 - version.size()), 40), version.substr(0, 40));
}

// The selected rows and 40 extra accounts make the tables and the picker draw their selections
// even at sizes too small to show them.
TEST(TinyTerminal, EveryModeDrawsInsideTheScreenAtAnySize) {
    // The buffer aborts on any write outside it, so drawing at all is the check;
    // the popup's border must also sit on the screen's edges when it is clamped.
    const std::vector<std::pair<std::uint16_t, std::uint16_t>> sizes{{0, 0}, {1, 1}, {2, 2}, {3, 1}, {5, 3},
                                                                      {20, 4}, {40, 8}, {400, 120}};
    for (const Mode mode : {Mode::Normal, Mode::OrderEntry, Mode::ConfigEditor, Mode::AccountPicker}) {
        for (const auto& [width, height] : sizes) {
            App app = picker_app(40);
            app.mode = mode;
            app.orders_table.selected = 3;
            app.positions_table.selected = 2;
            const Screen screen(app, width, height);
            // Includes 0×0, where `all_lines` returns an empty vector.
            EXPECT_EQ(screen.all_lines().size(), height);
        }
    }
    // A 66×16 settings popup clamped to 40×8 fills the screen, so its corners sit on the screen's
    // corners.
    App app = config_app("x");
    const Screen clamped(app, 40, 8);
    EXPECT_EQ(clamped.text(0, 0, 16), "┌ Configuration ");
    EXPECT_EQ(clamped.text(7, 0, 1), "└");
    EXPECT_EQ(clamped.text(7, 39, 40), "┘");
}

}  // namespace
}  // namespace kelvaro::app
