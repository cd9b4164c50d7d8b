// The positions and orders tables: texts, colours, focus and selection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "model/order_status.hpp"
#include "render_fixture.hpp"

namespace kelvaro::app {
namespace {

using render_test::fill;
using render_test::grey;
using render_test::Look;
using render_test::look;
using render_test::Screen;
using render_test::white;
using render_test::working;
using ui::Color;

// Rows of the 120x30 screen: positions body from 8, orders body from 17.
constexpr std::uint16_t positions_top = 6;
// The body starts two rows below the box top at 6, after the border row and the header row at 7,
// which the "Cost Basis" check reads as first_position_row - 1.
constexpr std::uint16_t first_position_row = 8;
constexpr std::uint16_t orders_top = 15;
// The header row sits just under the orders box top at 15, so order bodies start at 17.
constexpr std::uint16_t orders_header = 16;
constexpr std::uint16_t first_order_row = 17;
// Columns of the orders table at 120 columns.
constexpr std::uint16_t side_x = 8, pnl_x = 43, status_x = 52, time_x = 62, hint_x = 106;


// Each cell has its own fallback: a missing symbol shows the position code, and with no code it
// shows "?". Missing prices show "--". The expected text also fixes the number formats: quantity
// -2.25 shows as "-2.2", cost 1.005 as "1.00", and 123456.789 as "123456.79".
TEST(PositionsTable, CellTextsFallBackToPositionCodeAndQuestionMark) {
    App app;
    app.state.positions = {
        model::Position{.positionKey = model::PositionKey{.positionCode = "PC-7"}, .quantity = -2.25},
        model::Position{.cost = 1.005},
        render_test::position("AAPL", 1e6, 123456.789, std::nullopt),
    };
    // Rows are in the order they were given, so rows 8, 9 and 10 hold the three positions above.
    const Screen screen(app, 120, 30);
    EXPECT_EQ(screen.line(first_position_row),
              "│PC-7              -2.2             --               --               --              --               x:close"
              "         │");
    // A position with no quantity reads 0.0, and a zero quantity counts as flat, so the close hint
    // column stays blank.
    EXPECT_EQ(screen.line(first_position_row + 1),
              "│?                 0.0              1.00             --               --              --               "
              "                │");  // no quantity: flat, no hint
    // Only the leading columns are pinned here, so the columns that come after the last argument
    // are left unchecked.
    EXPECT_THAT(screen.line(first_position_row + 2),
                ::testing::StartsWith("│AAPL              1000000.0        123456.79        --"));
}

// One screen checks each style rule: symbol colour by active symbol, quantity colour by sign,
// white prices, the grey hint, and the border and title of the focused box.
TEST(PositionsTable, ColoursHintsAndFocus) {
    App app = render_test::trading_app();  // AAPL 30 (active), MSFT -5, TSLA 0; positions focused
    const Screen screen(app, 120, 30);
    const std::uint16_t aapl = first_position_row, msft = aapl + 1, tsla = aapl + 2;
    // Column 1 is the symbol cell: cyan for the active symbol and white for any other, both bold.
    EXPECT_EQ(look(screen.cell(1, aapl)), (Look{Color::Cyan, Color::Reset, true}));
    EXPECT_EQ(look(screen.cell(1, msft)), (Look{Color::White, Color::Reset, true}));
    // Quantity colour goes by sign, and zero counts as green, as the flat TSLA row shows.
    EXPECT_EQ(look(screen.cell_of(aapl, "30.0")), (Look{Color::Green, Color::Reset, true}));
    EXPECT_EQ(look(screen.cell_of(msft, "-5.0")), (Look{Color::Red, Color::Reset, true}));
    EXPECT_EQ(look(screen.cell_of(tsla, "0.0")), (Look{Color::Green, Color::Reset, true}));
    EXPECT_EQ(look(screen.cell_of(aapl, "330.00")), white);
    EXPECT_EQ(look(screen.cell_of(msft, "300.00")), white);
    // The close hint is grey and appears only on non-flat rows of the focused positions table.
    EXPECT_EQ(look(screen.cell_of(aapl, "x:close")), grey);
    EXPECT_FALSE(screen.column_of(tsla, "x:close")) << "no hint on a flat position";

    // Column 0 is the left border. It is cyan on the focused box and grey on the other one.
    EXPECT_EQ(look(screen.cell(0, positions_top)), (Look{Color::Cyan}));
    EXPECT_EQ(look(screen.cell(0, orders_top)), (Look{Color::Gray}));
    // Only the focused title carries the "Tab:switch" hint. The unfocused title goes straight on
    // into the border line "─". Both titles show the row count.
    EXPECT_EQ(screen.text(positions_top, 1, 29), " Positions (3) — Tab:switch ");
    EXPECT_EQ(screen.text(orders_top, 1, 14), " Orders (4) ─");
    // Column headers are yellow and bold in both tables.
    EXPECT_EQ(look(screen.cell_of(orders_header, "Symbol")), (Look{Color::Yellow, Color::Reset, true}));
    EXPECT_EQ(look(screen.cell_of(first_position_row - 1, "Cost Basis", 9)), (Look{Color::Yellow, Color::Reset, true}));

    // Switching focus swaps the border colours, which are checked on the right edge (column 119)
    // one row under each top. It also moves the Tab hint and removes the position close hint.
    app.focus = Focus::Orders;
    const Screen orders_focused(app, 120, 30);
    EXPECT_EQ(look(orders_focused.cell(119, positions_top + 1)), (Look{Color::Gray}));
    EXPECT_EQ(look(orders_focused.cell(119, orders_top + 1)), (Look{Color::Cyan}));
    EXPECT_EQ(orders_focused.text(positions_top, 1, 17), " Positions (3) ─");
    EXPECT_EQ(orders_focused.text(orders_top, 1, 26), " Orders (4) — Tab:switch ");
    EXPECT_FALSE(orders_focused.column_of(aapl, "x:close"));
}

// Both tables can show a selection at the same time, whichever one has focus.
TEST(Tables, SelectedRowIsWhiteOnBlueBoldAcrossTheWidth) {
    App app = render_test::trading_app();
    app.positions_table.selected = 1;
    app.orders_table.selected = 1;  // the closing fill, a final order with a green P&L
    const Screen screen(app, 120, 30);
    const Look selected{Color::White, Color::Blue, true};
    // Columns 1 to 118 are the inside of the box, between the borders at 0 and 119. Every one of
    // them must carry the selection style.
    for (std::uint16_t x = 1; x < 119; ++x) {
        EXPECT_EQ(look(screen.cell(x, first_position_row + 1)), selected) << "position column " << x;
        EXPECT_EQ(look(screen.cell(x, first_order_row + 1)), selected) << "order column " << x;
    }
    // Only the inner cells take the selection: the border beside the selected row stays grey.
    EXPECT_EQ(look(screen.cell(0, first_order_row + 1)), (Look{Color::Gray}));  // the border is not selected
    // Unselected rows keep their normal look: the first order row is white, and the AAPL row keeps
    // its active-symbol cyan.
    EXPECT_EQ(look(screen.cell(1, first_order_row)), white);
    EXPECT_EQ(look(screen.cell(1, first_position_row)), (Look{Color::Cyan, Color::Reset, true}));
}

TEST(OrdersTable, WorkingOrderColoursAndCancelHint) {
    App app;
    app.focus = Focus::Orders;
    // Orders show newest first, so w1 (14:05) is drawn on row 17 and w2 (14:04) on row 18.
    render_test::add_orders(app, {working("w1", "MSFT", "SELL", -5, 301.25, "2024-05-01T14:05:00Z"),
                                  working("w2", "AAPL", "BUY", 3, 10, "2024-05-01T14:04:00Z")});
    const Screen screen(app, 120, 30);
    const std::uint16_t sell = first_order_row, buy = first_order_row + 1;
    // The -5 sell shows as "5.0" with no sign, and the ISO time is cut to "14:05:00". The cancel
    // hint appears because the orders table has focus.
    EXPECT_EQ(screen.line(sell),
              "│MSFT   SELL LIMIT  5.0    301.25  --               WORKING   14:05:00 --/5    --                         x:cancel"
              "     │");
    EXPECT_EQ(look(screen.cell(1, sell)), white);
    EXPECT_EQ(look(screen.cell(side_x, sell)), (Look{Color::Red, Color::Reset, true}));
    EXPECT_EQ(look(screen.cell(side_x, buy)), (Look{Color::Green, Color::Reset, true}));
    // Apart from the side and status, every cell of a working order is white.
    for (const char* text : {"LIMIT", "5.0", "301.25", "--", "14:05:00", "--/5"}) {
        EXPECT_EQ(look(screen.cell_of(sell, text)), white) << text;
    }
    // Status is cyan, the P&L cell is blank with the default look, and the hint is grey.
    EXPECT_EQ(look(screen.cell(status_x, sell)), (Look{Color::Cyan}));
    EXPECT_EQ(look(screen.cell(pnl_x, sell)), Look{});
    EXPECT_EQ(look(screen.cell(hint_x, sell)), grey);

    // With focus on positions the cancel hint is not drawn.
    app.focus = Focus::Positions;
    EXPECT_FALSE(Screen(app, 120, 30).column_of(sell, "x:cancel"));
}

// An order whose end the program could not learn is not drawn as working:
// its row is yellow and its status a black-on-yellow badge, so it is checked.
TEST(OrdersTable, AnOrderOfUnknownOutcomeStandsApartFromWorkingOrders) {
    App app;
    app.focus = Focus::Positions;
    model::Order unknown = working("u1", "AAPL", "BUY", 3, 10, "2024-05-01T14:05:00Z");
    unknown.status = std::string(model::kOrderStatusUnknown);
    render_test::add_orders(app, {working("w1", "MSFT", "SELL", 5, 301.25, "2024-05-01T14:04:00Z"), unknown});
    const Screen screen(app, 120, 30);
    // The test finds which row holds the UNKNOWN order instead of relying on the sort order.
    const bool unknown_first = screen.column_of(first_order_row, "UNKNOWN").has_value();
    const auto unknown_row = static_cast<std::uint16_t>(first_order_row + (unknown_first ? 0 : 1));
    const auto working_row = static_cast<std::uint16_t>(first_order_row + (unknown_first ? 1 : 0));
    ASSERT_TRUE(screen.column_of(unknown_row, "UNKNOWN"));
    // Only the status cell is a black-on-yellow bold badge. The other cells of that row are plain
    // yellow, while the working order keeps its cyan status and white text.
    const Look badge{Color::Black, Color::Yellow, true};
    const Look yellow{Color::Yellow};
    EXPECT_EQ(look(screen.cell(status_x, unknown_row)), badge);
    EXPECT_EQ(look(screen.cell(status_x, working_row)), (Look{Color::Cyan}));
    for (const char* text : {"AAPL", "LIMIT", "3.0", "10.00", "14:05:00", "--/3"}) {
        EXPECT_EQ(look(screen.cell_of(unknown_row, text)), yellow) << text;
    }
    EXPECT_EQ(look(screen.cell(1, working_row)), white);
}

// Columns grow with the screen: a value is cut only when there is no room
// for it, and a status never while the screen holds it.
TEST(OrdersTable, ValuesAreWholeWhileTheScreenHasRoomAndAStatusIsNeverCut) {
    // `whole` lists texts that must appear uncut somewhere in the two body rows at that width.
    struct Case {
        std::uint16_t width;
        std::vector<std::string> whole;
    };
    // A narrower screen promises less: at 120 the long order type may be cut, and at 80 only the
    // status is promised.
    const std::vector<Case> cases{
        {240, {"STOP_LIMIT", "PENDING_CANCEL", "MARKET_ON_CLOSE", "14:05:00"}},
        {120, {"STOP_LIMIT", "PENDING_CANCEL", "14:05:00"}},
        {80, {"PENDING_CANCEL"}},
    };
    App app;
    model::Order stop = working("s1", "AAPL", "SELL", 5, 301.25, "2024-05-01T14:05:00Z");
    stop.type = "STOP_LIMIT";
    stop.status = "PENDING_CANCEL";
    model::Order close = working("s2", "MSFT", "BUY", 5, 30, "2024-05-01T14:04:00Z");
    close.type = "MARKET_ON_CLOSE";
    render_test::add_orders(app, {stop, close});
    for (const Case& c : cases) {
        const Screen screen(app, c.width, 30);
        std::string rows;
        // Both rows are joined before searching, so the check does not depend on which order sorts
        // first.
        for (std::uint16_t y = first_order_row; y < first_order_row + 2; ++y) rows += screen.line(y) + "\n";
        for (const std::string& value : c.whole) EXPECT_NE(rows.find(value), std::string::npos) << c.width << ": " << value << "\n" << rows;
    }
}

TEST(OrdersTable, FinalOrdersAreGreyWithPnlColouredBySign) {
    App app;
    app.focus = Focus::Orders;
    render_test::add_orders(app, {
                                     fill("o1", "AAPL", "BUY", "OPENING", 10, 10.0, "2024-05-01T10:00:00Z"),
                                     fill("c1", "AAPL", "SELL", "CLOSING", 10, 9.0, "2024-05-01T11:00:00Z"),
                                     fill("c2", "AAPL", "SELL", "CLOSING", 5, 9.0, "2024-05-01T12:00:00Z"),
                                 });
    const Screen screen(app, 120, 30);
    const std::uint16_t exhausted = first_order_row, loss = first_order_row + 1, opening = first_order_row + 2;
    EXPECT_EQ(screen.text(exhausted, pnl_x, pnl_x + 9), "+0.00    ");
    EXPECT_EQ(screen.text(loss, pnl_x, pnl_x + 9), "-10.00   ");
    EXPECT_EQ(screen.text(opening, pnl_x, pnl_x + 9), "         ");
    EXPECT_EQ(look(screen.cell(pnl_x, exhausted)), (Look{Color::Green}));
    EXPECT_EQ(look(screen.cell(pnl_x, loss)), (Look{Color::Red}));
    EXPECT_EQ(look(screen.cell(pnl_x, opening)), grey);
    // A final order is grey in every column except the P&L.
    for (const std::uint16_t x : {std::uint16_t{1}, side_x, status_x, time_x, hint_x}) {
        EXPECT_EQ(look(screen.cell(x, loss)), grey) << "column " << x;
    }
    // Final orders get no cancel hint, even with the orders table focused.
    EXPECT_EQ(screen.text(loss, hint_x, hint_x + 10), std::string(10, ' '));
}

// A missing text shows "?" and a missing number or time shows "--". A negative quantity -7 shows
// as "7.0" and "--/7". Full ISO times, with or without zone or fraction, are cut to HH:MM:SS. A
// bare "09:30:01" is kept as it is. The 18-character malformed time fits the column and is kept
// whole. issueTime is shown when there is no transactionTime.
TEST(OrdersTable, TextsOfAbsentFieldsAndTheTimeColumn) {
    App app;
    render_test::add_orders(app, {
                                     model::Order{.orderId = "bare"},
                                     model::Order{.issueTime = "09:30:01", .orderChainId = "short-time"},
                                     model::Order{.issueTime = "2024-05-01T09:31:00Z", .orderChainId = "issued"},
                                     model::Order{.transactionTime = "2024-05-01T09:32:0", .orderChainId = "t18"},
                                     model::Order{.transactionTime = "2024-05-01T09:33:00", .orderChainId = "t19"},
                                     model::Order{.transactionTime = "2024-05-01T14:03:07.123+00:00",
                                                  .orderChainId = "iso", .quantity = -7.0},
                                 });
    const Screen screen(app, 120, 30);
    const std::vector<std::string> expected{
        "│?      ?    ?      7.0    --      --               ?         14:03:07           --/7    --",
        "│?      ?    ?      0.0    --      --               ?         09:33:00           --/--   --",
        "│?      ?    ?      0.0    --      --               ?         2024-05-01T09:32:0 --/--   --",  // kept whole: the column holds it
        "│?      ?    ?      0.0    --      --               ?         09:31:00           --/--   --",
        "│?      ?    ?      0.0    --      --               ?         09:30:01           --/--   --",
        "│?      ?    ?      0.0    --      --               ?         --                 --/--   --",
    };
    // Only the start of each row is pinned, through the pnl column and a little past it.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_THAT(screen.line(static_cast<std::uint16_t>(first_order_row + i)), ::testing::StartsWith(expected[i]))
            << "row " << i;
    }
}

// AAPL opens 100 @ 10 and 50 @ 11, then sells 120 @ 12. Taking the oldest lots first gives 1440 −
// (1000 + 20 × 11) = +220.00. TSLA is shorted 100 @ 20 and bought back @ 19.5, giving +50.00. The
// NVDA close has no opening fill and shows a blank P&L.
TEST(OrdersTable, ClosingFillPnlCases) {
    App app;
    render_test::add_orders(app, {
                                     fill("o1", "AAPL", "BUY", "OPENING", 100, 10.0, "2024-05-01T10:00:00Z"),
                                     fill("o2", "AAPL", "BUY", "OPENING", 50, 11.0, "2024-05-01T10:01:00Z"),
                                     fill("c1", "AAPL", "SELL", "CLOSING", 120, 12.0, "2024-05-01T10:02:00Z"),
                                     fill("s1", "TSLA", "SELL", "OPENING", 100, 20.0, "2024-05-01T10:03:00Z"),
                                     fill("c2", "TSLA", "BUY", "CLOSING", 100, 19.5, "2024-05-01T10:04:00Z"),
                                     fill("c3", "NVDA", "SELL", "CLOSING", 10, 500.0, "2024-05-01T10:05:00Z"),
                                 });
    const Screen screen(app, 120, 30);
    // The lambda finds the row by its symbol and side prefix and returns the nine P&L cells. It
    // returns "row not found" when no row matches, so a failure shows what went wrong instead of
    // an empty string.
    auto pnl_of = [&](std::string_view symbol_and_side) {
        for (std::uint16_t y = first_order_row; y < first_order_row + 6; ++y) {
            if (screen.line(y).starts_with(fmt::format("│{}", symbol_and_side))) {
                return screen.text(y, pnl_x, pnl_x + 9);
            }
        }
        return std::string("row not found");
    };
    EXPECT_EQ(pnl_of("AAPL   SELL"), "+220.00  ");
    EXPECT_EQ(pnl_of("TSLA   BUY "), "+50.00   ");
    EXPECT_EQ(pnl_of("NVDA   SELL"), "         ");
}

std::vector<model::Order> numbered_orders(int count) {
    std::vector<model::Order> orders;
    for (int i = 0; i < count; ++i) {
        // Seconds come from i / 1000 and milliseconds from i % 1000, so times rise with i. Newest
        // first therefore puts order count−1 on row 0.
        orders.push_back(working(fmt::format("k{:04}", i), fmt::format("S{}", i), "BUY", 1, 1,
                                 fmt::format("2024-05-01T10:00:{:02}.{:03}Z", i / 1000, i % 1000)));
    }
    return orders;
}

// Row text of the orders table's body row `i` holding order number `n` (newest first).
std::string starts_with_symbol(int n) { return fmt::format("│S{} ", n); }

TEST(OrdersTable, LongListScrollsToADeepSelectionWithEveryVisibleRowDrawn) {
    App app;
    render_test::add_orders(app, numbered_orders(500));
    // With 500 orders, row 400 holds order 499 − 400 = 99.
    app.orders_table.selected = 400;  // newest first: row 400 is order 99
    const Screen screen(app, 120, 30);
    // Rows 17 to 27 make 11 visible body rows.
    const std::uint16_t last_body_row = 27;
    // Scrolled so that the selection is the last visible row.
    EXPECT_THAT(screen.line(last_body_row), ::testing::StartsWith(starts_with_symbol(99)));
    EXPECT_EQ(look(screen.cell(1, last_body_row)), (Look{Color::White, Color::Blue, true}));
    // Row y shows order 99 + (27 − y), so row 17 shows 109, which is 499 − 390.
    for (std::uint16_t y = first_order_row; y <= last_body_row; ++y) {
        EXPECT_THAT(screen.line(y), ::testing::StartsWith(starts_with_symbol(99 + (last_body_row - y))))
            << "row " << y;
    }
    // Drawing writes the scroll offset back into app.orders_table: 400 − (11 − 1) = 390, which
    // puts the selection on the last visible row.
    EXPECT_EQ(app.orders_table.offset, 390u);

    // Moving the selection above the window scrolls up to it.
    app.orders_table.selected = 5;
    const Screen scrolled_up(app, 120, 30);
    EXPECT_THAT(scrolled_up.line(first_order_row), ::testing::StartsWith(starts_with_symbol(494)));
    EXPECT_THAT(scrolled_up.line(last_body_row), ::testing::StartsWith(starts_with_symbol(484)));
}

TEST(OrdersTable, StaleOffsetAndSelectionPastTheEndStillShowRows) {
    App app;
    render_test::add_orders(app, numbered_orders(50));
    // An offset past the end is pulled back so the last 11 of the 50 rows still fill the window:
    // indices 39 to 49, which are orders 10 down to 0.
    app.orders_table.offset = 1000;
    const Screen no_selection(app, 120, 30);
    EXPECT_THAT(no_selection.line(27), ::testing::StartsWith(starts_with_symbol(0)));
    EXPECT_THAT(no_selection.line(first_order_row), ::testing::StartsWith(starts_with_symbol(10)));

    // A selection of 900 past the end lands on the last row, which is order 0 on screen row 27,
    // and that row is highlighted.
    app.orders_table = ui::TableState{.selected = 900, .offset = 0};
    const Screen past_end(app, 120, 30);
    EXPECT_THAT(past_end.line(27), ::testing::StartsWith(starts_with_symbol(0)));
    EXPECT_EQ(look(past_end.cell(1, 27)), (Look{Color::White, Color::Blue, true}));
    EXPECT_THAT(past_end.line(first_order_row), ::testing::StartsWith(starts_with_symbol(10)));
}

}  // namespace
}  // namespace kelvaro::app
