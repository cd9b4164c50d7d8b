// Golden screens of the market panels: the side panel at 200x60, the depth
// ladder and time & sales popups at 120x30 and 80x24, each with data,
// without data and with a link that is not live; text and looks of every
// cell of the panel (market_fixture.hpp's look_char legend).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/draw/render_bands.hpp"
#include "market_fixture.hpp"

namespace kelvaro::app {
namespace {

using market_test::expect_golden;
using market_test::region_looks;
using market_test::region_text;
using render_test::Screen;

// At 200x60 the side panel is 60 columns wide at the right of the tables
// band (rows 6 to 58): the ladder 25 rows, the time & sales 28.
constexpr std::uint16_t kPanelLeft = 140, kPanelRight = 200, kPanelTop = 6, kPanelRows = 53;

// Marks the link as stale by setting only its status and a reason, leaving every quote, book and
// print in the fixture as it was. The stale tests depend on this: the picture below the titles
// must match a live app built from the same fixture. The reason text does not appear in any title
// these tests check.
void go_stale(App& app) {
    app.link.status = model::event::LinkStatus::Stale;
    app.link.reason = "no answer for 15 s";
}

// ---- the side panel at 200x60 ------------------------------------------------

const std::vector<std::string> kSidePanelText{
    "┌ Depth AAPL ──────────────────────────────────────────────┐",
    "│ 4m ▁▂▁▂▃▃▄▅▄▅▆▅▇▇▇▆▇██▇▇▆▆▆▇▆▇ 189.60  H 189.66 L 189.30 │",
    "│    Own     Price    Size  +1 own elsewhere               │",
    "│           189.69    1000 ███████████████▉    NSDQ        │",
    "│           189.68      50 ▊                   NSDQ        │",
    "│           189.67     600 █████████▌          NSDQ        │",
    "│           189.66     150 ██▍                 NSDQ        │",
    "│           189.65     800 ████████████▋       NSDQ        │",
    "│           189.64     200 ███▏                NSDQ        │",
    "│           189.63     450 ███████▏            NSDQ        │",
    "│    S×3    189.62     120 █▉                  NSDQ ARCA   │",
    "│           189.61     300 ████▊               NSDQ ARCA   │",
    "│           189.60     900 ██████████████▎     NSDQ ARCA   │",
    "│        spread 0.10  mid 189.55                           │",
    "│           189.50     400 ██████▍             BATS IEX    │",
    "│           189.49     200 ███▏                BATS IEX    │",
    "│           189.48     700 ███████████▏        BATS IEX    │",
    "│           189.47     100 █▋                  EDGX        │",
    "│           189.46     350 █████▌              EDGX        │",
    "│    B×5    189.45     250 ████                EDGX        │",
    "│           189.44     500 ███████▉            EDGX        │",
    "│           189.43      90 █▍                  EDGX        │",
    "│           189.42    1200 ███████████████████ EDGX        │",
    "│           189.41      60 █                   EDGX        │",
    "└──────────────────────────────────────────────────────────┘",
    "┌ Time & Sales AAPL (30) ──────────────────────────────────┐",
    "│ Time             Price    Size  Exch                     │",
    "│ 14:04:50.203    189.60     0.5  ARCA                     │",
    "│ 14:04:40.196    189.58     100  NSDQ                     │",
    "│ 14:04:30.189    189.62     700                           │",
    "│ 14:04:20.182    189.60     600  BATS                     │",
    "│ 14:04:10.175    189.57     500  ARCA                     │",
    "│ 14:04:00.168    189.55     0.5  NSDQ                     │",
    "│ 14:03:50.161    189.58     300                           │",
    "│ 14:03:40.154    189.60     200  BATS                     │",
    "│ 14:03:30.147    189.63     100  ARCA                     │",
    "│ 14:03:20.140    189.66     700  NSDQ                     │",
    "│ 14:03:10.133    189.64     0.5                           │",
    "│ 14:03:00.126    189.61     500  BATS                     │",
    "│ 14:02:50.119    189.57     400  ARCA                     │",
    "│ 14:02:40.112    189.59     300  NSDQ                     │",
    "│ 14:02:30.105    189.62     200                           │",
    "│ 14:02:20.098    189.60     0.5  BATS                     │",
    "│ 14:02:10.091    189.58     700  ARCA                     │",
    "│ 14:02:00.084    189.53     600  NSDQ                     │",
    "│ 14:01:50.077    189.55     500                           │",
    "│ 14:01:40.070    189.52     400  BATS                     │",
    "│ 14:01:30.063    189.48     0.5  ARCA                     │",
    "│ 14:01:20.056    189.50     200  NSDQ                     │",
    "│ 14:01:10.049    189.45     100                           │",
    "│ 14:01:00.042    189.40     700  BATS                     │",
    "│ 14:00:50.035    189.42     600  ARCA                     │",
    "└──────────────────────────────────────────────────────────┘",
};
// One character per cell of the same 60x53 region as kSidePanelText, row for row, coded with
// market_fixture.hpp's look_char legend. The rows of the best ask (189.60) and best bid (189.50)
// use their own characters in the price and size columns, unlike the other ask and bid rows. The
// spread line marks its two numbers with different characters from its words. The ladder's bottom
// border and the tape's top border are two adjacent frame rows.
const std::vector<std::string> kSidePanelLooks{
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "addddccccccccccccccccccccccccccYYYYYYYYddddddddddddddddddd.a",
    "aYYYYYYYYYYYYYYYYYYYYYYYYYyyyyyyyyyyyyyyyyyy...............a",
    "a.YYYYYY.rrrrrrrrr.wwwwwww.rrrrrrrrrrrrrrrrrrrddddd........a",
    "a.YYYYYY.rrrrrrrrr.wwwwwww.rrrrrrrrrrrrrrrrrrrddddd........a",
    "a.YYYYYY.rrrrrrrrr.wwwwwww.rrrrrrrrrrrrrrrrrrrddddd........a",
    "a.YYYYYY.rrrrrrrrr.wwwwwww.rrrrrrrrrrrrrrrrrrrddddd........a",
    "a.YYYYYY.rrrrrrrrr.wwwwwww.rrrrrrrrrrrrrrrrrrrddddd........a",
    "a.YYYYYY.rrrrrrrrr.wwwwwww.rrrrrrrrrrrrrrrrrrrddddd........a",
    "a.YYYYYY.rrrrrrrrr.wwwwwww.rrrrrrrrrrrrrrrrrrrddddd........a",
    "a.YYYYYY.rrrrrrrrr.wwwwwww.rrrrrrrrrrrrrrrrrrrdddddddddd...a",
    "a.YYYYYY.rrrrrrrrr.wwwwwww.rrrrrrrrrrrrrrrrrrrdddddddddd...a",
    "a.YYYYYY.%%%%%%%%%.WWWWWWW.rrrrrrrrrrrrrrrrrrrdddddddddd...a",
    "adddddddddddddddWWWWddddddwwwwww...........................a",
    "a.YYYYYY.#########.WWWWWWW.gggggggggggggggggggddddddddd....a",
    "a.YYYYYY.ggggggggg.wwwwwww.gggggggggggggggggggddddddddd....a",
    "a.YYYYYY.ggggggggg.wwwwwww.gggggggggggggggggggddddddddd....a",
    "a.YYYYYY.ggggggggg.wwwwwww.gggggggggggggggggggddddd........a",
    "a.YYYYYY.ggggggggg.wwwwwww.gggggggggggggggggggddddd........a",
    "a.YYYYYY.ggggggggg.wwwwwww.gggggggggggggggggggddddd........a",
    "a.YYYYYY.ggggggggg.wwwwwww.gggggggggggggggggggddddd........a",
    "a.YYYYYY.ggggggggg.wwwwwww.gggggggggggggggggggddddd........a",
    "a.YYYYYY.ggggggggg.wwwwwww.gggggggggggggggggggddddd........a",
    "a.YYYYYY.ggggggggg.wwwwwww.gggggggggggggggggggddddd........a",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY.....................a",
    "aggggggggggggggggggggggggggggggggggggg.....................a",
    "awwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww.....................a",
    "aggggggggggggggggggggggggggggggggg.........................a",
    "aggggggggggggggggggggggggggggggggggggg.....................a",
    "awwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww.....................a",
    "awwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww.....................a",
    "awwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww.........................a",
    "aggggggggggggggggggggggggggggggggggggg.....................a",
    "aggggggggggggggggggggggggggggggggggggg.....................a",
    "aggggggggggggggggggggggggggggggggggggg.....................a",
    "aggggggggggggggggggggggggggggggggg.........................a",
    "aggggggggggggggggggggggggggggggggggggg.....................a",
    "awwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww.....................a",
    "awwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww.....................a",
    "aggggggggggggggggggggggggggggggggg.........................a",
    "aggggggggggggggggggggggggggggggggggggg.....................a",
    "awwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww.....................a",
    "awwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww.....................a",
    "awwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww.........................a",
    "awwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww.....................a",
    "arrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr.....................a",
    "arrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr.....................a",
    "arrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr.........................a",
    "arrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr.....................a",
    "arrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr.....................a",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
};

// Renders the full market fixture at 200x60 and cuts out columns 140 to 199, rows 6 to 58. It
// checks that region twice: once as text and once as looks. A change to either the wording or the
// styling of any panel cell fails here.
TEST(MarketSidePanel, GoldenWithDataAt200x60) {
    App app = market_test::market_app();
    const Screen screen(app, 200, 60);
    // Text is checked before looks so that a text failure, which usually also shifts the looks, is
    // reported under its own label first.
    expect_golden(region_text(screen, kPanelLeft, kPanelRight, kPanelTop, kPanelRows), kSidePanelText, "side panel text");
    expect_golden(region_looks(screen, kPanelLeft, kPanelRight, kPanelTop, kPanelRows), kSidePanelLooks,
                  "side panel looks");
}

// Guards the layout beside the panel: the positions and orders tables must shrink to the 140
// columns left of it without dropping any header.
TEST(MarketSidePanel, TheTablesKeepTheirColumnsBesideIt) {
    App app = market_test::market_app();
    const Screen screen(app, 200, 60);
    // Positions and orders end where the panel starts; every header is there.
    EXPECT_EQ(screen.text(6, 139, 141), "┐┌");
    // Row 7 is the positions header, one row below the top border checked at row 6, and it must
    // start at column 0 inside the table's left border.
    EXPECT_THAT(screen.line(7), ::testing::StartsWith("│Symbol"));
    // column_of is used as a truth value, so each header only has to appear somewhere on row 7.
    // The streamed header names the one that is missing.
    for (const char* header : {"Qty", "Cost", "Cost Basis"}) EXPECT_TRUE(screen.column_of(7, header)) << header;
    // The orders header row; its box title sits one row above it, at row 27.
    const std::uint16_t orders_header = 28;
    // Columns 0 to 8 are exactly nine cells: the corner, a space, the six letters and the space
    // after them.
    EXPECT_EQ(screen.text(orders_header - 1, 0, 9), "┌ Orders ");
    // All nine orders headers must still fit beside the panel at 200 columns.
    for (const char* header : {"Symbol", "Side", "Type", "Qty", "Limit", "Fill", "P&L", "Status", "Time"})
        EXPECT_TRUE(screen.column_of(orders_header, header)) << header;
}

// Only the first 30 rows of the empty side panel: the full 25-row ladder box, then the tape's
// title, header, message and two blank rows. The tape's count reads (0) here, where the data
// fixture shows (30).
const std::vector<std::string> kSidePanelEmptyText{
    "┌ Depth AAPL ──────────────────────────────────────────────┐",
    "│ no prices yet                                            │",
    "│  no depth yet                                            │",
    "│                                                          │",
    "│                                                          │",
    "│                                                          │",
    "│                                                          │",
    "│                                                          │",
    "│                                                          │",
    "│                                                          │",
    "│                                                          │",
    "│                                                          │",
    "│                                                          │",
    "│                                                          │",
    "│                                                          │",
    "│                                                          │",
    "│                                                          │",
    "│                                                          │",
    "│                                                          │",
    "│                                                          │",
    "│                                                          │",
    "│                                                          │",
    "│                                                          │",
    "│                                                          │",
    "└──────────────────────────────────────────────────────────┘",
    "┌ Time & Sales AAPL (0) ───────────────────────────────────┐",
    "│ Time             Price    Size  Exch                     │",
    "│  no prints yet                                           │",
    "│                                                          │",
    "│                                                          │",
};

// With no quotes, depth or prints, each part of the panel shows its own placeholder line instead
// of an empty box.
TEST(MarketSidePanel, GoldenWithoutDataAt200x60) {
    App app = market_test::empty_market_app();
    const Screen screen(app, 200, 60);
    // Compares 30 rows, matching the length of kSidePanelEmptyText, so the rest of the tape box
    // below its message is not checked.
    expect_golden(region_text(screen, kPanelLeft, kPanelRight, kPanelTop, 30), kSidePanelEmptyText,
                  "empty side panel text");
    // Row kPanelTop + 2 is the ladder's second inner row. Its placeholder shares look 'a' with the
    // frame in kSidePanelLooks.
    EXPECT_EQ(market_test::look_char(screen.cell_of(kPanelTop + 2, "no depth yet")), 'a');
    // kPanelTop + 27 is the third row of the tape box: title at +25, header at +26, message at
    // +27.
    EXPECT_EQ(market_test::look_char(screen.cell_of(kPanelTop + 27, "no prints yet")), 'a');
    // The price line's placeholder takes look 'd', which differs from the two placeholders checked
    // above it.
    EXPECT_EQ(market_test::look_char(screen.cell_of(kPanelTop + 1, "no prices yet")), 'd');
}

// Two apps are built from one fixture and only one is made stale, so any difference between their
// screens comes from the link status alone.
TEST(MarketSidePanel, StaleDataKeepsItsPictureAndSaysSoInTheTitles) {
    App live = market_test::market_app();
    App stale = market_test::market_app();
    go_stale(stale);
    const Screen live_screen(live, 200, 60);
    const Screen stale_screen(stale, 200, 60);
    // Columns 140 to 164 are 25 cells. They cover the corner, " Depth AAPL — not live " and one
    // frame dash, which proves the marker is followed by the border line.
    EXPECT_EQ(stale_screen.text(kPanelTop, kPanelLeft, kPanelLeft + 25), "┌ Depth AAPL — not live ─");
    // The tape title starts at kPanelTop + 25, the row after the ladder's bottom border. Its 37
    // cells keep the print count (30) ahead of the marker.
    EXPECT_EQ(stale_screen.text(kPanelTop + 25, kPanelLeft, kPanelLeft + 37), "┌ Time & Sales AAPL (30) — not live ─");
    // Below the titles the picture is the live one.
    for (std::uint16_t y = kPanelTop + 1; y < kPanelTop + kPanelRows; ++y) {
        // The tape title is the only row below the top that differs between the two screens, so it
        // is skipped. The ladder title at kPanelTop lies outside the loop's range.
        if (y == kPanelTop + 25) continue;
        // Each row is compared in full across the panel's width, with the row number streamed so a
        // failure names it.
        EXPECT_EQ(stale_screen.text(y, kPanelLeft, kPanelRight), live_screen.text(y, kPanelLeft, kPanelRight)) << y;
    }
    // A market-data farm that is down marks them the same way.
    App farm_down = market_test::market_app();
    // The link status is left as it is; only quotes_live is cleared, and that alone must bring up
    // the same title marker.
    farm_down.link.quotes_live = false;
    // Takes 24 cells rather than 25, so the check ends on the space after "live" and does not
    // depend on what follows it.
    EXPECT_EQ(Screen(farm_down, 200, 60).text(kPanelTop, kPanelLeft, kPanelLeft + 24), "┌ Depth AAPL — not live ");
}

// The 140x30 panel is 46 columns wide. Its ladder box has 13 rows: title, chart line, header, 4
// asks, spread line, 4 bids and border. Its tape box has 10 rows: title, header, 7 prints and
// border. The bars scale to the largest visible size and 17 cells, so 900 fills all 17. For 450
// that gives 450/900 × 17 = 8.5, drawn as 8 full cells and a half. The own-order count rises from
// +1 to +2 because the B×5 row at 189.45 falls outside the four bid levels shown.
const std::vector<std::string> kSidePanel140Text{
    "┌ Depth AAPL ────────────────────────────────┐",
    "│ 4m ▁▂▂▄▆▆▇▆█▇▆▇▇ 189.60  H 189.66 L 189.30 │",
    "│    Own     Price    Size  +2 own elsewhere │",
    "│           189.63     450 ████████▌         │",
    "│    S×3    189.62     120 ██▎               │",
    "│           189.61     300 █████▋            │",
    "│           189.60     900 █████████████████ │",
    "│        spread 0.10  mid 189.55             │",
    "│           189.50     400 ███████▌          │",
    "│           189.49     200 ███▊              │",
    "│           189.48     700 █████████████▎    │",
    "│           189.47     100 █▉                │",
    "└────────────────────────────────────────────┘",
    "┌ Time & Sales AAPL (30) ────────────────────┐",
    "│ Time             Price    Size  Exch       │",
    "│ 14:04:50.203    189.60     0.5  ARCA       │",
    "│ 14:04:40.196    189.58     100  NSDQ       │",
    "│ 14:04:30.189    189.62     700             │",
    "│ 14:04:20.182    189.60     600  BATS       │",
    "│ 14:04:10.175    189.57     500  ARCA       │",
    "│ 14:04:00.168    189.55     0.5  NSDQ       │",
    "│ 14:03:50.161    189.58     300             │",
    "└────────────────────────────────────────────┘",
};

// Checks the narrowest screen that still has the side panel, where every part of it is squeezed to
// its minimum.
TEST(MarketSidePanel, GoldenAtItsNarrowest140x30) {
    // 46 columns at x 94; the tables band (rows 6 to 28) gives the ladder 13
    // rows (4 levels a side) and the time & sales 10.
    App app = market_test::market_app();
    // 140 columns less the panel's 46 puts the panel's left edge at x 94.
    const Screen screen(app, 140, 30);
    // 23 rows from row 6 are 13 for the ladder and 10 for the tape, ending on row 28.
    expect_golden(region_text(screen, 94, 140, kPanelTop, 23), kSidePanel140Text, "side panel 140 text");
}

// Checks the width threshold on both sides: 139 columns get no panel and 140 columns do.
TEST(MarketSidePanel, NarrowerScreensHaveNone) {
    App app = market_test::market_app();
    const Screen at139(app, 139, 40);
    // Every rendered line is searched, so neither title may appear anywhere on the 139-column
    // screen, not just in the panel's usual place.
    for (const std::string& row : at139.all_lines()) {
        EXPECT_EQ(row.find("Depth"), std::string::npos) << row;
        EXPECT_EQ(row.find("Time & Sales"), std::string::npos) << row;
    }
    // The same app is rendered again at 140 columns, so the only thing that changed is the width.
    // Row 6 is where the panel's top border sits.
    const Screen at140(app, 140, 40);
    EXPECT_TRUE(at140.column_of(6, "┌ Depth AAPL"));
}

// ---- the popups --------------------------------------------------------------

const std::vector<std::string> kLadderPopup120Text{
    "┌ Depth AAPL ──────────────────────────────────────────────┐",
    "│ 4m ▁▂▁▂▃▃▄▅▄▅▆▅▇▇▇▆▇██▇▇▆▆▆▇▆▇ 189.60  H 189.66 L 189.30 │",
    "│    Own     Price    Size  +1 own elsewhere               │",
    "│           189.69    1000 ███████████████▉    NSDQ        │",
    "│           189.68      50 ▊                   NSDQ        │",
    "│           189.67     600 █████████▌          NSDQ        │",
    "│           189.66     150 ██▍                 NSDQ        │",
    "│           189.65     800 ████████████▋       NSDQ        │",
    "│           189.64     200 ███▏                NSDQ        │",
    "│           189.63     450 ███████▏            NSDQ        │",
    "│    S×3    189.62     120 █▉                  NSDQ ARCA   │",
    "│           189.61     300 ████▊               NSDQ ARCA   │",
    "│           189.60     900 ██████████████▎     NSDQ ARCA   │",
    "│        spread 0.10  mid 189.55                           │",
    "│           189.50     400 ██████▍             BATS IEX    │",
    "│           189.49     200 ███▏                BATS IEX    │",
    "│           189.48     700 ███████████▏        BATS IEX    │",
    "│           189.47     100 █▋                  EDGX        │",
    "│           189.46     350 █████▌              EDGX        │",
    "│    B×5    189.45     250 ████                EDGX        │",
    "│           189.44     500 ███████▉            EDGX        │",
    "│           189.43      90 █▍                  EDGX        │",
    "│           189.42    1200 ███████████████████ EDGX        │",
    "│           189.41      60 █                   EDGX        │",
    "│ o/Esc:close  t:time & sales  ↑↓:symbol                   │",
    "└──────────────────────────────────────────────────────────┘",
};
// Cell for cell, this matches the ladder rows of kSidePanelLooks, except that the frame uses 'c'
// instead of 'a' and there is a help row in place of nothing. The popup's own looks therefore
// differ only in the frame and the help line.
const std::vector<std::string> kLadderPopup120Looks{
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cddddccccccccccccccccccccccccccYYYYYYYYddddddddddddddddddd.c",
    "cYYYYYYYYYYYYYYYYYYYYYYYYYyyyyyyyyyyyyyyyyyy...............c",
    "c.YYYYYY.rrrrrrrrr.wwwwwww.rrrrrrrrrrrrrrrrrrrddddd........c",
    "c.YYYYYY.rrrrrrrrr.wwwwwww.rrrrrrrrrrrrrrrrrrrddddd........c",
    "c.YYYYYY.rrrrrrrrr.wwwwwww.rrrrrrrrrrrrrrrrrrrddddd........c",
    "c.YYYYYY.rrrrrrrrr.wwwwwww.rrrrrrrrrrrrrrrrrrrddddd........c",
    "c.YYYYYY.rrrrrrrrr.wwwwwww.rrrrrrrrrrrrrrrrrrrddddd........c",
    "c.YYYYYY.rrrrrrrrr.wwwwwww.rrrrrrrrrrrrrrrrrrrddddd........c",
    "c.YYYYYY.rrrrrrrrr.wwwwwww.rrrrrrrrrrrrrrrrrrrddddd........c",
    "c.YYYYYY.rrrrrrrrr.wwwwwww.rrrrrrrrrrrrrrrrrrrdddddddddd...c",
    "c.YYYYYY.rrrrrrrrr.wwwwwww.rrrrrrrrrrrrrrrrrrrdddddddddd...c",
    "c.YYYYYY.%%%%%%%%%.WWWWWWW.rrrrrrrrrrrrrrrrrrrdddddddddd...c",
    "cdddddddddddddddWWWWddddddwwwwww...........................c",
    "c.YYYYYY.#########.WWWWWWW.gggggggggggggggggggddddddddd....c",
    "c.YYYYYY.ggggggggg.wwwwwww.gggggggggggggggggggddddddddd....c",
    "c.YYYYYY.ggggggggg.wwwwwww.gggggggggggggggggggddddddddd....c",
    "c.YYYYYY.ggggggggg.wwwwwww.gggggggggggggggggggddddd........c",
    "c.YYYYYY.ggggggggg.wwwwwww.gggggggggggggggggggddddd........c",
    "c.YYYYYY.ggggggggg.wwwwwww.gggggggggggggggggggddddd........c",
    "c.YYYYYY.ggggggggg.wwwwwww.gggggggggggggggggggddddd........c",
    "c.YYYYYY.ggggggggg.wwwwwww.gggggggggggggggggggddddd........c",
    "c.YYYYYY.ggggggggg.wwwwwww.gggggggggggggggggggddddd........c",
    "c.YYYYYY.ggggggggg.wwwwwww.gggggggggggggggggggddddd........c",
    "caaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...................c",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
};

// At 80x24 the 22-row popup shows 8 asks (189.67 to 189.60) and 8 bids (189.50 to 189.43). 900 is
// now the largest visible size, so it fills all 19 bar cells. 450 becomes 450/900 × 19 = 9.5,
// drawn as nine full cells and a half.
const std::vector<std::string> kLadderPopup80Text{
    "┌ Depth AAPL ──────────────────────────────────────────────┐",
    "│ 4m ▁▂▁▂▃▃▄▅▄▅▆▅▇▇▇▆▇██▇▇▆▆▆▇▆▇ 189.60  H 189.66 L 189.30 │",
    "│    Own     Price    Size  +1 own elsewhere               │",
    "│           189.67     600 ████████████▋       NSDQ        │",
    "│           189.66     150 ███▏                NSDQ        │",
    "│           189.65     800 ████████████████▉   NSDQ        │",
    "│           189.64     200 ████▎               NSDQ        │",
    "│           189.63     450 █████████▌          NSDQ        │",
    "│    S×3    189.62     120 ██▌                 NSDQ ARCA   │",
    "│           189.61     300 ██████▍             NSDQ ARCA   │",
    "│           189.60     900 ███████████████████ NSDQ ARCA   │",
    "│        spread 0.10  mid 189.55                           │",
    "│           189.50     400 ████████▌           BATS IEX    │",
    "│           189.49     200 ████▎               BATS IEX    │",
    "│           189.48     700 ██████████████▊     BATS IEX    │",
    "│           189.47     100 ██▏                 EDGX        │",
    "│           189.46     350 ███████▍            EDGX        │",
    "│    B×5    189.45     250 █████▎              EDGX        │",
    "│           189.44     500 ██████████▌         EDGX        │",
    "│           189.43      90 █▉                  EDGX        │",
    "│ o/Esc:close  t:time & sales  ↑↓:symbol                   │",
    "└──────────────────────────────────────────────────────────┘",
};
// The same looks as at 120x30, shortened by four rows: one for each pair of ask and bid levels
// that no longer fit.
const std::vector<std::string> kLadderPopup80Looks{
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cddddccccccccccccccccccccccccccYYYYYYYYddddddddddddddddddd.c",
    "cYYYYYYYYYYYYYYYYYYYYYYYYYyyyyyyyyyyyyyyyyyy...............c",
    "c.YYYYYY.rrrrrrrrr.wwwwwww.rrrrrrrrrrrrrrrrrrrddddd........c",
    "c.YYYYYY.rrrrrrrrr.wwwwwww.rrrrrrrrrrrrrrrrrrrddddd........c",
    "c.YYYYYY.rrrrrrrrr.wwwwwww.rrrrrrrrrrrrrrrrrrrddddd........c",
    "c.YYYYYY.rrrrrrrrr.wwwwwww.rrrrrrrrrrrrrrrrrrrddddd........c",
    "c.YYYYYY.rrrrrrrrr.wwwwwww.rrrrrrrrrrrrrrrrrrrddddd........c",
    "c.YYYYYY.rrrrrrrrr.wwwwwww.rrrrrrrrrrrrrrrrrrrdddddddddd...c",
    "c.YYYYYY.rrrrrrrrr.wwwwwww.rrrrrrrrrrrrrrrrrrrdddddddddd...c",
    "c.YYYYYY.%%%%%%%%%.WWWWWWW.rrrrrrrrrrrrrrrrrrrdddddddddd...c",
    "cdddddddddddddddWWWWddddddwwwwww...........................c",
    "c.YYYYYY.#########.WWWWWWW.gggggggggggggggggggddddddddd....c",
    "c.YYYYYY.ggggggggg.wwwwwww.gggggggggggggggggggddddddddd....c",
    "c.YYYYYY.ggggggggg.wwwwwww.gggggggggggggggggggddddddddd....c",
    "c.YYYYYY.ggggggggg.wwwwwww.gggggggggggggggggggddddd........c",
    "c.YYYYYY.ggggggggg.wwwwwww.gggggggggggggggggggddddd........c",
    "c.YYYYYY.ggggggggg.wwwwwww.gggggggggggggggggggddddd........c",
    "c.YYYYYY.ggggggggg.wwwwwww.gggggggggggggggggggddddd........c",
    "c.YYYYYY.ggggggggg.wwwwwww.gggggggggggggggggggddddd........c",
    "caaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...................c",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
};

// The 28-row tape popup holds its title, header, 24 prints, the help row and its border. Prints
// run newest first, ten seconds apart.
const std::vector<std::string> kTapePopup120Text{
    "┌ Time & Sales AAPL (30) ──────────────────────────────┐",
    "│ Time             Price    Size  Exch                 │",
    "│ 14:04:50.203    189.60     0.5  ARCA                 │",
    "│ 14:04:40.196    189.58     100  NSDQ                 │",
    "│ 14:04:30.189    189.62     700                       │",
    "│ 14:04:20.182    189.60     600  BATS                 │",
    "│ 14:04:10.175    189.57     500  ARCA                 │",
    "│ 14:04:00.168    189.55     0.5  NSDQ                 │",
    "│ 14:03:50.161    189.58     300                       │",
    "│ 14:03:40.154    189.60     200  BATS                 │",
    "│ 14:03:30.147    189.63     100  ARCA                 │",
    "│ 14:03:20.140    189.66     700  NSDQ                 │",
    "│ 14:03:10.133    189.64     0.5                       │",
    "│ 14:03:00.126    189.61     500  BATS                 │",
    "│ 14:02:50.119    189.57     400  ARCA                 │",
    "│ 14:02:40.112    189.59     300  NSDQ                 │",
    "│ 14:02:30.105    189.62     200                       │",
    "│ 14:02:20.098    189.60     0.5  BATS                 │",
    "│ 14:02:10.091    189.58     700  ARCA                 │",
    "│ 14:02:00.084    189.53     600  NSDQ                 │",
    "│ 14:01:50.077    189.55     500                       │",
    "│ 14:01:40.070    189.52     400  BATS                 │",
    "│ 14:01:30.063    189.48     0.5  ARCA                 │",
    "│ 14:01:20.056    189.50     200  NSDQ                 │",
    "│ 14:01:10.049    189.45     100                       │",
    "│ 14:01:00.042    189.40     700  BATS                 │",
    "│ t/Esc:close  o:depth  ↑↓:symbol                      │",
    "└──────────────────────────────────────────────────────┘",
};
// The looks of the 120x30 tape popup, using the same frame character 'c' as the ladder popup. Each
// print row keeps a single look across all of its columns.
const std::vector<std::string> kTapePopup120Looks{
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY.................c",
    "cggggggggggggggggggggggggggggggggggggg.................c",
    "cwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww.................c",
    "cggggggggggggggggggggggggggggggggg.....................c",
    "cggggggggggggggggggggggggggggggggggggg.................c",
    "cwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww.................c",
    "cwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww.................c",
    "cwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww.....................c",
    "cggggggggggggggggggggggggggggggggggggg.................c",
    "cggggggggggggggggggggggggggggggggggggg.................c",
    "cggggggggggggggggggggggggggggggggggggg.................c",
    "cggggggggggggggggggggggggggggggggg.....................c",
    "cggggggggggggggggggggggggggggggggggggg.................c",
    "cwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww.................c",
    "cwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww.................c",
    "cggggggggggggggggggggggggggggggggg.....................c",
    "cggggggggggggggggggggggggggggggggggggg.................c",
    "cwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww.................c",
    "cwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww.................c",
    "cwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww.....................c",
    "cwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww.................c",
    "crrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr.................c",
    "crrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr.................c",
    "crrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr.....................c",
    "crrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr.................c",
    "caaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa......................c",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
};

// At 80x24 the 22-row popup has room for 18 prints ahead of the help row.
const std::vector<std::string> kTapePopup80Text{
    "┌ Time & Sales AAPL (30) ──────────────────────────────┐",
    "│ Time             Price    Size  Exch                 │",
    "│ 14:04:50.203    189.60     0.5  ARCA                 │",
    "│ 14:04:40.196    189.58     100  NSDQ                 │",
    "│ 14:04:30.189    189.62     700                       │",
    "│ 14:04:20.182    189.60     600  BATS                 │",
    "│ 14:04:10.175    189.57     500  ARCA                 │",
    "│ 14:04:00.168    189.55     0.5  NSDQ                 │",
    "│ 14:03:50.161    189.58     300                       │",
    "│ 14:03:40.154    189.60     200  BATS                 │",
    "│ 14:03:30.147    189.63     100  ARCA                 │",
    "│ 14:03:20.140    189.66     700  NSDQ                 │",
    "│ 14:03:10.133    189.64     0.5                       │",
    "│ 14:03:00.126    189.61     500  BATS                 │",
    "│ 14:02:50.119    189.57     400  ARCA                 │",
    "│ 14:02:40.112    189.59     300  NSDQ                 │",
    "│ 14:02:30.105    189.62     200                       │",
    "│ 14:02:20.098    189.60     0.5  BATS                 │",
    "│ 14:02:10.091    189.58     700  ARCA                 │",
    "│ 14:02:00.084    189.53     600  NSDQ                 │",
    "│ t/Esc:close  o:depth  ↑↓:symbol                      │",
    "└──────────────────────────────────────────────────────┘",
};

// Each popup with data at 120x30 and 80x24: the text of every cell of the
// popup and, where given, its looks.
struct PopupGolden {
    // Label put in front of each expect_golden message, so a failure names its case.
    const char* name;
    // Set on the app before rendering; it chooses which popup is drawn.
    Mode mode;
    // Size of the rendered screen.
    std::uint16_t width, height;
    // Size passed to popup_rect to find where the popup lies on that screen.
    std::uint16_t popup_width, popup_height;
    // Expected text of every cell of the popup, top row first.
    const std::vector<std::string>* text;
    // nullptr skips the looks check for that case.
    const std::vector<std::string>* looks;
};

// The ladder popup is 60x26 at 120x30 and 60x22 at 80x24, while the tape popup is 56 wide. Each
// height matches its golden's row count.
TEST(MarketPopups, GoldenWithData) {
    const PopupGolden cases[] = {
        {"ladder popup 120", Mode::DepthLadder, 120, 30, 60, 26, &kLadderPopup120Text, &kLadderPopup120Looks},
        {"ladder popup 80", Mode::DepthLadder, 80, 24, 60, 22, &kLadderPopup80Text, &kLadderPopup80Looks},
        {"tape popup 120", Mode::TimeSales, 120, 30, 56, 28, &kTapePopup120Text, &kTapePopup120Looks},
        {"tape popup 80", Mode::TimeSales, 80, 24, 56, 22, &kTapePopup80Text, nullptr},
    };
    // Each case builds its own app, so a mode set for one case cannot leak into the next.
    for (const PopupGolden& golden : cases) {
        App app = market_test::market_app();
        app.mode = golden.mode;
        const Screen screen(app, golden.width, golden.height);
        // The test computes the popup's place with the same popup_rect call over the whole screen,
        // rather than hard-coding offsets. A change in placement then moves the cut-out region
        // along with the popup.
        const ui::Rect rect = popup_rect(golden.popup_width, golden.popup_height, ui::Rect{0, 0, golden.width, golden.height});
        // One past the popup's last column, matching the exclusive right bound that region_text
        // takes.
        const auto right = static_cast<std::uint16_t>(rect.x + rect.width);
        expect_golden(region_text(screen, rect.x, right, rect.y, rect.height), *golden.text,
                      std::string(golden.name) + " text");
        // The 80x24 tape case gives no looks golden, so only its text is checked.
        if (golden.looks != nullptr)
            expect_golden(region_looks(screen, rect.x, right, rect.y, rect.height), *golden.looks,
                          std::string(golden.name) + " looks");
    }
}

// Only the first five rows of the empty ladder popup: title, the two placeholders and two blank
// rows.
const std::vector<std::string> kLadderPopupEmpty80Text{
    "┌ Depth AAPL ──────────────────────────────────────────────┐",
    "│ no prices yet                                            │",
    "│  no depth yet                                            │",
    "│                                                          │",
    "│                                                          │",
};
// Only the first four rows of the empty tape popup, with the count reading (0).
const std::vector<std::string> kTapePopupEmpty80Text{
    "┌ Time & Sales AAPL (0) ───────────────────────────────┐",
    "│ Time             Price    Size  Exch                 │",
    "│  no prints yet                                       │",
    "│                                                      │",
};

// One empty app renders both popups, switching only its mode between the two renders.
TEST(MarketPopups, GoldenWithoutDataAt80x24) {
    App app = market_test::empty_market_app();
    app.mode = Mode::DepthLadder;
    // Uses the same popup size as the 80x24 ladder case in GoldenWithData.
    const ui::Rect ladder = popup_rect(60, 22, ui::Rect{0, 0, 80, 24});
    const Screen ladder_screen(app, 80, 24);
    expect_golden(region_text(ladder_screen, ladder.x, static_cast<std::uint16_t>(ladder.x + ladder.width), ladder.y, 5),
                  kLadderPopupEmpty80Text, "empty ladder popup 80 text");
    // The mode is changed before tape_screen is built, so ladder_screen still holds the ladder
    // render.
    app.mode = Mode::TimeSales;
    const ui::Rect tape = popup_rect(56, 22, ui::Rect{0, 0, 80, 24});
    const Screen tape_screen(app, 80, 24);
    expect_golden(region_text(tape_screen, tape.x, static_cast<std::uint16_t>(tape.x + tape.width), tape.y, 4),
                  kTapePopupEmpty80Text, "empty tape popup 80 text");
    // The help stays on the popup's last inner row.
    EXPECT_EQ(tape_screen.text(21, tape.x, static_cast<std::uint16_t>(tape.x + 33)), "│ t/Esc:close  o:depth  ↑↓:symbol");
}

// The popups carry the same title marker as the side panel when the link is stale.
TEST(MarketPopups, StaleDataSaysSoInTheTitleAt80x24) {
    App app = market_test::market_app();
    go_stale(app);
    app.mode = Mode::DepthLadder;
    const ui::Rect ladder = popup_rect(60, 22, ui::Rect{0, 0, 80, 24});
    // 25 cells, as in the side panel check: the corner, title, marker and one frame dash.
    EXPECT_EQ(Screen(app, 80, 24).text(ladder.y, ladder.x, static_cast<std::uint16_t>(ladder.x + 25)),
              "┌ Depth AAPL — not live ─");
    app.mode = Mode::TimeSales;
    const ui::Rect tape = popup_rect(56, 22, ui::Rect{0, 0, 80, 24});
    // 37 cells keep the print count (30) ahead of the marker, as in the side panel's tape title.
    EXPECT_EQ(Screen(app, 80, 24).text(tape.y, tape.x, static_cast<std::uint16_t>(tape.x + 37)),
              "┌ Time & Sales AAPL (30) — not live ─");
    // Not connected at all: nothing is live, but nothing claims to be stale either.
    App offline = market_test::market_app();
    // With no handle the app has no connection at all. The title must then lack the marker, even
    // though no data is live.
    offline.handle.reset();
    offline.mode = Mode::DepthLadder;
    // Reuses the ladder rect computed above for the same 60x22 popup on an 80x24 screen. The 14
    // cells end on the frame dash right after "AAPL ".
    EXPECT_EQ(Screen(offline, 80, 24).text(ladder.y, ladder.x, static_cast<std::uint16_t>(ladder.x + 14)),
              "┌ Depth AAPL ─");
}

// Depth can be missing for several reasons, and each shows its own message. These checks tell
// apart a book that never had levels, a refused subscription and a book that was cleared.
TEST(MarketPopups, NoDepthForThisBroker) {
    // The broker ended the book before it ever had a level (IBKR refusing depth).
    App app = market_test::empty_market_app();
    // An empty Depth event applied to a book that never had a level must read as "no depth for
    // this broker", not as waiting.
    app.state.apply(model::event::Depth{.symbol = "AAPL", .bids = {}, .asks = {}});
    app.mode = Mode::DepthLadder;
    // Row 3 is where the message line is expected on the 80x24 screen.
    EXPECT_TRUE(Screen(app, 80, 24).column_of(3, "no depth for this broker"));
    // The depth subscription failed.
    App refused = market_test::empty_market_app();
    // A refused depth subscription is recorded by symbol and gives the same message as an empty
    // book, even though no Depth event arrives.
    refused.market_feeds.depth_refused.insert("AAPL");
    refused.mode = Mode::DepthLadder;
    EXPECT_TRUE(Screen(refused, 80, 24).column_of(3, "no depth for this broker"));
    // A book that had levels and was cleared is waiting for new ones.
    App cleared = market_test::market_app();
    // The same empty Depth event, applied after the fixture's levels, must give "no depth yet"
    // instead. The message depends on whether the book had levels before.
    cleared.state.apply(model::event::Depth{.symbol = "AAPL", .bids = {}, .asks = {}});
    cleared.mode = Mode::DepthLadder;
    EXPECT_TRUE(Screen(cleared, 80, 24).column_of(3, "no depth yet"));
    // Time & sales whose subscription failed.
    App no_tape = market_test::empty_market_app();
    // Refused prints are tracked separately from refused depth, and they give their own time &
    // sales message.
    no_tape.market_feeds.trades_refused.insert("AAPL");
    no_tape.mode = Mode::TimeSales;
    EXPECT_TRUE(Screen(no_tape, 80, 24).column_of(3, "no time & sales for this broker"));
}

// ---- the main screen stays as it was where there is no room ---------------------

TEST(MarketPanels, The80x24MainScreenIsUnchangedByMarketData) {
    // The app with market data, whose ladder shows S×3 at 189.62, B×5 at 189.45 and one more own
    // order outside its levels.
    App with = market_test::market_app();
    // The app without market data, which gets the same orders by hand below.
    App without = market_test::empty_market_app();
    // The three working orders mirror the own orders the data fixture's ladder shows: 5 at 189.45,
    // 3 at 189.62 and 10 at 180.00. Both screens must then list the same orders, and any remaining
    // difference can only come from market data.
    render_test::add_orders(without, {
                                         render_test::working("m1", "AAPL", "BUY", 5, 189.45, "2024-05-01T14:06:00.000Z"),
                                         render_test::working("m2", "AAPL", "SELL", 3, 189.62, "2024-05-01T14:06:01.000Z"),
                                         render_test::working("m3", "AAPL", "BUY", 10, 180.00, "2024-05-01T14:06:02.000Z"),
                                     });
    // At 80 columns there is no side panel, since it needs 140. Every line must therefore be
    // identical with or without quotes, depth and prints.
    EXPECT_EQ(Screen(with, 80, 24).all_lines(), Screen(without, 80, 24).all_lines());
}

// The sizes include zero, one-cell and one-row screens, widths on both sides of the 140-column
// threshold and very wide or tall screens. Each of the three modes is drawn at each of them.
TEST(MarketPanels, EveryMarketModeDrawsInsideTheScreenAtAnySize) {
    // The buffer stops the program on a write outside it: drawing is the check.
    const std::vector<std::pair<std::uint16_t, std::uint16_t>> sizes{
        {0, 0}, {1, 1}, {2, 2}, {3, 1}, {5, 3}, {20, 4}, {40, 8}, {80, 24}, {139, 30}, {140, 5}, {140, 30},
        {141, 12}, {200, 60}, {400, 120}, {1000, 10}};
    for (const Mode mode : {Mode::Normal, Mode::DepthLadder, Mode::TimeSales}) {
        for (const auto& [width, height] : sizes) {
            // A fresh app for every mode and size, so no state carries over between renders.
            App app = market_test::market_app();
            app.mode = mode;
            const Screen screen(app, width, height);
            // The row count must equal the height at every size, including 0x0, where no line is
            // expected at all.
            EXPECT_EQ(screen.all_lines().size(), height);
        }
    }
}

}  // namespace
}  // namespace kelvaro::app
