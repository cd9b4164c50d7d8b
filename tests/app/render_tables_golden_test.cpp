// Golden screens of the positions and orders tables at 200x60, 120x30 and
// 80x24: the filled part of each order, its time in force and the reason of
// a rejection; each position's last price and open P&L from its quote,
// without a quote, and while the link is not live.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/panels/market_side_panel.hpp"
#include "render_fixture.hpp"

namespace kelvaro::app {
namespace {

using render_test::Look;
using render_test::look;
using render_test::Screen;
using render_test::working;
using ui::Color;

// The trading session of render_fixture.hpp (AAPL 30 @ 11.00 quoted with a
// last of 189.55, MSFT -5 @ 300.00, TSLA flat), MSFT quoted without a last
// trade (bid 310.00, ask 310.50), an AAPL order 40 of 100 filled and good
// till cancelled, and an NVDA order refused for lack of buying power.
App golden_tables_app() {
    // Adds a quote for the second position with a bid and an ask but no last trade. The goldens
    // expect its last as 310.25, halfway between 310.00 and 310.50.
    App app = render_test::trading_app();
    app.state.quotes["MSFT"] = model::PriceQuote{.bid = 310.0, .ask = 310.5, .symbol = "MSFT"};
    // A 100-share buy at 188.00 of which 40 filled at an average of 187.95. The goldens show it as
    // Fill 187.95, Filled 40/100 and TIF GTC.
    model::Order partly = working("p1", "AAPL", "BUY", 100, 188.0, "2024-05-01T14:06:00.000Z");
    partly.filledQuantity = 40;
    partly.averagePrice = 187.95;
    partly.timeInForce = "GTC";
    // The refused order keeps its time in force and its reason, which the wider goldens show in
    // the TIF and Reason columns. None of it filled, so Filled reads 0/10.
    model::Order refused = working("r1", "NVDA", "BUY", 10, 900.0, "2024-05-01T14:07:00.000Z");
    refused.status = "REJECTED";
    refused.filledQuantity = 0;
    refused.timeInForce = "DAY";
    refused.rejectReason = "Insufficient buying power";
    // These two orders join the four of the session, so the titles count six, and the goldens list
    // the newest, at 14:07:00, first.
    render_test::add_orders(app, {partly, refused});
    return app;
}

// Where the tables are on a screen of this size (beside the side panel on a
// wide one).
ui::Rect golden_tables_area(std::uint16_t width, std::uint16_t height) {
    // The tables band starts at row 6, below the header, the four rows of the metrics box and the
    // quote line, and it leaves out the status line at the bottom. For example, 30 rows give rows
    // 6 to 28, a height of 23.
    const ui::Rect band{.x = 0, .y = 6, .width = width, .height = static_cast<std::uint16_t>(height - 7)};
    // When side_panel_fits allows it, the tables get only their share of the band; otherwise they
    // get the whole band.
    return side_panel_fits(width) ? split_side_panel(band, width).tables : band;
}

// The tables' rows of the screen, each cut to the tables' columns and
// without trailing spaces.
std::vector<std::string> golden_tables_lines(const Screen& screen, ui::Rect area) {
    std::vector<std::string> lines;
    for (std::uint16_t y = area.y; y < area.y + area.height; ++y) {
        // Keeps only the tables' columns, leaving out anything beside them, such as the side
        // panel.
        std::string text = screen.text(y, area.x, static_cast<std::uint16_t>(area.x + area.width));
        // A row of only spaces becomes empty: find_last_not_of returns npos, and npos + 1 wraps to
        // 0.
        text.erase(text.find_last_not_of(' ') + 1);
        lines.push_back(std::move(text));
    }
    return lines;
}

// The golden lines of one screen size: the positions box's title, header
// and rows; the orders box's title, header and rows; and the positions rows
// without quotes and with a link that is not live.
struct TablesGolden {
    // The screen size these goldens were drawn at.
    std::uint16_t width;
    std::uint16_t height;
    // Five lines: the box title, the header and the three position rows.
    std::vector<std::string> positions;
    // Eight lines: the box title, the header and the six order rows.
    std::vector<std::string> orders;
    // The three position rows once all quotes are removed.
    std::vector<std::string> positions_without_quotes;
    // The three position rows while the link is stale.
    std::vector<std::string> positions_not_live;
};

std::vector<TablesGolden> tables_goldens() {
    // At 200 columns the tables' lines are narrower than the screen and the reason shows whole. At
    // 120 the reason is cut at the box's edge, and at 80 the Time, TIF and Reason columns are
    // dropped. At every size the first position's open P&L is 30 × (189.55 − 11.00) = +5356.50,
    // and the second's is −5 × (310.25 − 300.00) = −51.25.
    return {
        {200,
         60,
         {
             "┌ Positions (3) — Tab:switch ──────────────────────────────────────────────────────────────────────────────────────────────────────────────┐",
             "│Symbol                     Qty                Cost               Cost Basis          Last               Open P&L                          │",
             "│AAPL                       30.0               330.00             11.00               189.55             +5356.50           x:close        │",
             "│MSFT                       -5.0               -1500.00           300.00              310.25             -51.25             x:close        │",
             "│TSLA                       0.0                --                 --                  --                 --                                │"},
         {
             "┌ Orders (6) ──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┐",
             "│Symbol Side  Type   Qty    Limit   Fill    P&L      Status     Time     Filled  TIF Reason                                                │",
             "│NVDA   BUY   LIMIT  10.0   900.00  --               REJECTED   14:07:00 0/10    DAY Insufficient buying power                             │",
             "│AAPL   BUY   LIMIT  100.0  188.00  187.95           WORKING    14:06:00 40/100  GTC                                                       │",
             "│MSFT   SELL  LIMIT  5.0    301.25  --               WORKING    14:05:00 --/5    --                                                        │",
             "│AAPL   SELL  LIMIT  120.0  12.00   12.00   +220.00  FILLED     14:03:07 120/120 --                                                        │",
             "│AAPL   BUY   LIMIT  50.0   11.00   11.00            FILLED     14:00:02 50/50   --                                                        │",
             "│AAPL   BUY   LIMIT  100.0  10.00   10.00            FILLED     14:00:01 100/100 --                                                        │"},
         {
             "│AAPL                       30.0               330.00             11.00               --                 --                 x:close        │",
             "│MSFT                       -5.0               -1500.00           300.00              --                 --                 x:close        │",
             "│TSLA                       0.0                --                 --                  --                 --                                │"},
         {
             "│AAPL                       30.0               330.00             11.00               189.55             stale              x:close        │",
             "│MSFT                       -5.0               -1500.00           300.00              310.25             stale              x:close        │",
             "│TSLA                       0.0                --                 --                  --                 --                                │"}},
        {120,
         30,
         {
             "┌ Positions (3) — Tab:switch ──────────────────────────────────────────────────────────────────────────────────────────┐",
             "│Symbol              Qty             Cost             Cost Basis       Last            Open P&L                        │",
             "│AAPL                30.0            330.00           11.00            189.55          +5356.50         x:close        │",
             "│MSFT                -5.0            -1500.00         300.00           310.25          -51.25           x:close        │",
             "│TSLA                0.0             --               --               --              --                              │"},
         {
             "┌ Orders (6) ──────────────────────────────────────────────────────────────────────────────────────────────────────────┐",
             "│Symbol Side Type   Qty    Limit   Fill    P&L      Status    Time     Filled  TIF Reason                              │",
             "│NVDA   BUY  LIMIT  10.0   900.00  --               REJECTED  14:07:00 0/10    DAY Insufficient buying po              │",
             "│AAPL   BUY  LIMIT  100.0  188.00  187.95           WORKING   14:06:00 40/100  GTC                                     │",
             "│MSFT   SELL LIMIT  5.0    301.25  --               WORKING   14:05:00 --/5    --                                      │",
             "│AAPL   SELL LIMIT  120.0  12.00   12.00   +220.00  FILLED    14:03:07 120/120 --                                      │",
             "│AAPL   BUY  LIMIT  50.0   11.00   11.00            FILLED    14:00:02 50/50   --                                      │",
             "│AAPL   BUY  LIMIT  100.0  10.00   10.00            FILLED    14:00:01 100/100 --                                      │"},
         {
             "│AAPL                30.0            330.00           11.00            --              --               x:close        │",
             "│MSFT                -5.0            -1500.00         300.00           --              --               x:close        │",
             "│TSLA                0.0             --               --               --              --                              │"},
         {
             "│AAPL                30.0            330.00           11.00            189.55          stale            x:close        │",
             "│MSFT                -5.0            -1500.00         300.00           310.25          stale            x:close        │",
             "│TSLA                0.0             --               --               --              --                              │"}},
        {80,
         24,
         {
             "┌ Positions (3) — Tab:switch ──────────────────────────────────────────────────┐",
             "│Symbol     Qty        Cost       Cost Basis  Last       Open P&L              │",
             "│AAPL       30.0       330.00     11.00       189.55     +5356.50   x:close    │",
             "│MSFT       -5.0       -1500.00   300.00      310.25     -51.25     x:close    │",
             "│TSLA       0.0        --         --          --         --                    │"},
         {
             "┌ Orders (6) ──────────────────────────────────────────────────────────────────┐",
             "│Symbol     Side Type   Qty     Limit   Fill    P&L       Status    Filled     │",
             "│NVDA       BUY  LIMIT  10.0    900.00  --                REJECTED  0/10       │",
             "│AAPL       BUY  LIMIT  100.0   188.00  187.95            WORKING   40/100     │",
             "│MSFT       SELL LIMIT  5.0     301.25  --                WORKING   --/5       │",
             "│AAPL       SELL LIMIT  120.0   12.00   12.00   +220.00   FILLED    120/120    │",
             "│AAPL       BUY  LIMIT  50.0    11.00   11.00             FILLED    50/50      │",
             "│AAPL       BUY  LIMIT  100.0   10.00   10.00             FILLED    100/100    │"},
         {
             "│AAPL       30.0       330.00     11.00       --         --         x:close    │",
             "│MSFT       -5.0       -1500.00   300.00      --         --         x:close    │",
             "│TSLA       0.0        --         --          --         --                    │"},
         {
             "│AAPL       30.0       330.00     11.00       189.55     stale      x:close    │",
             "│MSFT       -5.0       -1500.00   300.00      310.25     stale      x:close    │",
             "│TSLA       0.0        --         --          --         --                    │"}},
    };
}

// The first line of the orders box among the tables' lines.
std::size_t golden_orders_box_row(const std::vector<std::string>& lines) {
    // Searches for the orders box's title, so the checks need no fixed row for each screen size.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].starts_with("┌ Orders")) return i;
    // When no title is found, the result is lines.size(); golden_slice turns that into an empty
    // vector, so the comparison fails instead of reading past the end.
    return lines.size();
}

std::vector<std::string> golden_slice(const std::vector<std::string>& lines, std::size_t from, std::size_t count) {
    // A start past the end gives an empty slice.
    if (from >= lines.size()) return {};
    const auto last = std::min(lines.size(), from + count);
    return {lines.begin() + static_cast<std::ptrdiff_t>(from), lines.begin() + static_cast<std::ptrdiff_t>(last)};
}

// Every row of a box below its last table row is blank up to its bottom border.
void expect_golden_blank_below(const std::vector<std::string>& lines, std::size_t from, std::size_t to, ui::Rect area) {
    // A border, width − 2 spaces and a border: 120 columns give 118 spaces.
    const std::string blank = "│" + std::string(area.width - 2u, ' ') + "│";
    for (std::size_t i = from; i < to && i < lines.size(); ++i) {
        // Stops at the box's bottom border; rows after it are not checked.
        if (lines[i].starts_with("└")) return;
        EXPECT_EQ(lines[i], blank) << "row " << i << " of the tables";
    }
}

TEST(TablesGolden, WithQuotesAtEveryScreenSize) {
    for (const TablesGolden& golden : tables_goldens()) {
        SCOPED_TRACE(fmt::format("{}x{}", golden.width, golden.height));
        App app = golden_tables_app();
        const Screen screen(app, golden.width, golden.height);
        const ui::Rect area = golden_tables_area(golden.width, golden.height);
        const std::vector<std::string> lines = golden_tables_lines(screen, area);
        // The first five lines are the positions box's title, header and rows.
        EXPECT_EQ(golden_slice(lines, 0, 5), golden.positions);
        const std::size_t orders = golden_orders_box_row(lines);
        // Eight lines from the orders title down: title, header and the six orders.
        EXPECT_EQ(golden_slice(lines, orders, 8), golden.orders);
        // Between the positions rows and the orders title, the rows must be blank up to the
        // positions box's bottom border.
        expect_golden_blank_below(lines, 5, orders, area);
        // Below the last order row, the rows must be blank up to the orders box's bottom border.
        expect_golden_blank_below(lines, orders + 8, lines.size(), area);
    }
}

TEST(TablesGolden, WithoutQuotesAndWhileTheLinkIsNotLive) {
    for (const TablesGolden& golden : tables_goldens()) {
        SCOPED_TRACE(fmt::format("{}x{}", golden.width, golden.height));
        App without = golden_tables_app();
        // With no quotes, both Last and Open P&L of every position show "--".
        without.state.quotes.clear();
        const Screen bare(without, golden.width, golden.height);
        EXPECT_EQ(golden_slice(golden_tables_lines(bare, golden_tables_area(golden.width, golden.height)), 2, 3),
                  golden.positions_without_quotes);

        App stale = golden_tables_app();
        // A stale link marks both titles "not live" and replaces each open P&L with "stale", while
        // the last prices stay.
        stale.link.status = model::event::LinkStatus::Stale;
        const Screen not_live(stale, golden.width, golden.height);
        const std::vector<std::string> lines = golden_tables_lines(not_live, golden_tables_area(golden.width, golden.height));
        EXPECT_TRUE(lines[0].starts_with("┌ Positions (3) — not live — Tab:switch ─")) << lines[0];
        EXPECT_EQ(golden_slice(lines, 2, 3), golden.positions_not_live);
        EXPECT_TRUE(lines[golden_orders_box_row(lines)].starts_with("┌ Orders (6) — not live ─"));
        // The orders' header and rows must match the live golden exactly.
        EXPECT_EQ(golden_slice(lines, golden_orders_box_row(lines) + 1, 7), golden_slice(golden.orders, 1, 7)) << "orders show no quote";
    }
}

// The quote's cells stand out by what they mean: a gain green, a loss red,
// "--" and an old price dim, "stale" yellow; a rejection's reason red.
TEST(TablesGolden, TheValuationAndTheReasonAreColouredByWhatTheyMean) {
    App app = golden_tables_app();
    const Screen live(app, 120, 30);
    // At 120x30 the tables start at row 6: positions title 6, header 7, the three positions 8 to
    // 10; orders title 15, header 16, and the refused order, the newest, at 17.
    const std::uint16_t aapl = 8, msft = 9, tsla = 10, rejected = 17;
    EXPECT_EQ(look(live.cell_of(aapl, "+5356.50")), (Look{Color::Green}));
    EXPECT_EQ(look(live.cell_of(msft, "-51.25")), (Look{Color::Red}));
    EXPECT_EQ(look(live.cell_of(aapl, "189.55")), (Look{Color::White}));
    const std::optional<std::uint16_t> last_x = live.column_of(7, "Last");
    ASSERT_TRUE(last_x);
    // The flat position has no quote, so its Last cell holds "--" followed by a space.
    EXPECT_EQ(live.text(tsla, *last_x, static_cast<std::uint16_t>(*last_x + 3)), "-- ");
    EXPECT_EQ(look(live.cell(*last_x, tsla)), (Look{Color::DarkGray})) << "no quote";
    EXPECT_EQ(look(live.cell_of(rejected, "Insufficient")), (Look{Color::Red}));
    // Only the reason of the refused row is red; its other cells stay grey.
    EXPECT_EQ(look(live.cell_of(rejected, "REJECTED")), (Look{Color::Gray})) << "the rest of a final row stays grey";

    // The link status stays as it was, yet the open P&L already reads "stale" in yellow bold and
    // the last price dims to dark grey.
    app.link.quotes_live = false;  // the link is up, the market-data feed is not
    const Screen stale(app, 120, 30);
    EXPECT_EQ(look(stale.cell_of(aapl, "stale")), (Look{Color::Yellow, Color::Reset, true}));
    EXPECT_EQ(look(stale.cell_of(aapl, "189.55")), (Look{Color::DarkGray}));

    app.link.quotes_live = true;
    // operator[] reaches the quote the session already holds. Marking it delayed shows "delayed"
    // in magenta bold in that position's row.
    app.state.quotes["AAPL"].delayed = true;
    const Screen delayed(app, 120, 30);
    EXPECT_EQ(look(delayed.cell_of(aapl, "delayed")), (Look{Color::Magenta, Color::Reset, true}));
    // The second position's quote is not delayed, so its loss stays plain red.
    EXPECT_EQ(look(delayed.cell_of(msft, "-51.25")), (Look{Color::Red})) << "only the delayed quote is marked";
}

}  // namespace
}  // namespace kelvaro::app
