/*
 * Checks Table::render, which draws a header row and body rows into a Buffer. Column widths are
 * percentages of the inner width left after column spacing, and the table is optionally bordered
 * by a Block. Rendering takes a mutable TableState: its selected row is highlighted, and its
 * offset, the first body row shown, is adjusted so the selection stays in view. Only offset is
 * written back. Cases cover column placement, clipping of wide cells, style layering, scrolling as
 * the selection or area size changes, and areas too small or partly outside the buffer.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/widgets.hpp"

namespace kelvaro::ui {
namespace {

using Lines = std::vector<std::string>;

// Each string becomes one cell, and the whole row gets the given style.
Row text_row(std::vector<std::string> texts, Style style = {}) {
    Row row{.style = style};
    for (auto& text : texts) row.cells.emplace_back(std::move(text));
    return row;
}

// Rows read "r0", "r1" and so on, so a rendered line shows which row index it holds.
std::vector<Row> numbered_rows(int count) {
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i) rows.push_back(text_row({"r" + std::to_string(i)}));
    return rows;
}

TEST(Table, ColumnsStartAtTheirPercentageOfTheInnerWidth) {
    struct Case {
        std::string name;
        std::uint16_t width;
        std::vector<std::uint16_t> percents;
        std::uint16_t spacing;
        std::string header;
    };
    // Every cell is "#####..." long enough to fill its column, so the row shows
    // where each column starts and ends.
    const std::vector<Case> cases{
        // avail 20 - 2 = 18: widths 9, 5, 3 at 0, 10, 16.
        {"50 30 20", 20, {50, 30, 20}, 1, "AAAAAAAAA BBBBB CCC "},
        // avail 20 - 4 = 16: widths 8, 4, 4 at 0, 10, 16.
        {"spacing 2", 20, {50, 25, 25}, 2, "AAAAAAAA  BBBB  CCCC"},
        // avail 19: widths 7, 7 at 0, 8; the rest of the row stays empty.
        {"widths under 100", 20, {40, 40}, 1, "AAAAAAA BBBBBBB     "},
        // avail 0: every column 0 wide.
        {"narrower than the gaps", 2, {50, 50, 50}, 1, "  "},
        // avail 9: 7 + 1 + 7 overflows; the second column is cut at the edge.
        {"over 100 percent", 10, {80, 80}, 1, "AAAAAAA BB"},
        {"no columns", 5, {}, 1, "     "},
    };
    // Each column's width is the floor of its percent of the available width. For example, 30% of
    // 18 is 5.4, which gives 5. Columns start one spacing after the previous one ends.
    for (const auto& c : cases) {
        // The header always holds three 30-character cells, so extra cells beyond the listed
        // columns are simply not drawn, as in the two-column and no-column cases.
        const Table table{.header = text_row({std::string(30, 'A'), std::string(30, 'B'), std::string(30, 'C')}),
                          .widths_percent = c.percents,
                          .column_spacing = c.spacing};
        Buffer buffer(Rect{0, 0, c.width, 1});
        TableState state;
        table.render(buffer, buffer.area(), state);
        EXPECT_EQ(buffer.row_text(0), c.header) << c.name;
    }
}

TEST(Table, DrawsBlockHeaderAndRowsWithWideCellsClipped) {
    const Table table{.header = text_row({"Sym", "Qty"}),
                      .rows = {text_row({"株式会社", "1.0"}), text_row({"AAPL", "-2.5"})},
                      .widths_percent = {50, 50},
                      .block = Block{.title = " P (2) "}};
    Buffer buffer(Rect{0, 0, 13, 5});
    TableState state;
    table.render(buffer, buffer.area(), state);
    // The border leaves 11 columns, minus 1 spacing, so each column is 5 wide and the second
    // starts at 6. "株式会社" cut to 5 columns keeps "株式" (4 columns) and leaves the fifth blank
    // rather than half of "会".
    EXPECT_EQ(buffer.lines(), (Lines{"┌ P (2) ────┐",  //
                                     "│Sym   Qty  │",
                                     "│株式  1.0  │",
                                     "│AAPL  -2.5 │",
                                     "└───────────┘"}));
}

TEST(Table, StylesLayerRowThenCellThenHighlight) {
    Row row{.cells = {Line("a", fg(Color::Red)), Line("b")}, .style = Style{.fg = Color::Gray, .bg = Color::Black}};
    const Table table{.header = Row{.cells = {Line("H")}, .style = bold(fg(Color::Yellow))},
                      .rows = {row, row},
                      .widths_percent = {50, 50},
                      .highlight_style = bold(on(Color::White, Color::Blue))};
    // With 5 columns and spacing 1, each column is 2 wide, at columns 0 and 3. Columns 1, 2 and 4
    // hold no text.
    Buffer buffer(Rect{0, 0, 5, 3});
    TableState state{.selected = 1};
    table.render(buffer, buffer.area(), state);

    const Cell header_cell{.symbol = "H", .fg = Color::Yellow, .bg = Color::Reset, .bold = true};
    EXPECT_EQ(buffer.at(0, 0), header_cell);
    EXPECT_EQ(buffer.at(4, 0).fg, Color::Yellow);  // the header style covers the whole row
    // Unselected row: the cell's colour over the row's, the row's in the gaps.
    EXPECT_EQ(buffer.at(0, 1), (Cell{.symbol = "a", .fg = Color::Red, .bg = Color::Black, .bold = false}));
    EXPECT_EQ(buffer.at(3, 1), (Cell{.symbol = "b", .fg = Color::Gray, .bg = Color::Black, .bold = false}));
    for (const std::uint16_t gap : std::vector<std::uint16_t>{1, 2, 4}) {
        EXPECT_EQ(buffer.at(gap, 1), (Cell{.symbol = " ", .fg = Color::Gray, .bg = Color::Black, .bold = false}))
            << gap;
    }
    // Selected row: the highlight wins everywhere.
    const Cell highlighted{.symbol = "a", .fg = Color::White, .bg = Color::Blue, .bold = true};
    // The highlight's white replaces the cell's own red, and its bold is added.
    EXPECT_EQ(buffer.at(0, 2), highlighted);
    for (std::uint16_t x = 1; x < 5; ++x) {
        EXPECT_EQ(buffer.at(x, 2).fg, Color::White) << x;
        EXPECT_EQ(buffer.at(x, 2).bg, Color::Blue) << x;
        EXPECT_TRUE(buffer.at(x, 2).bold) << x;
    }
}

TEST(Table, ScrollsToKeepTheSelectionVisible) {
    struct Case {
        std::string name;
        int rows;
        TableState before;
        std::size_t offset_after;
        Lines body;  // the three lines under the header
        std::uint16_t highlighted_line;  // 0 = none
    };
    const std::vector<Case> cases{
        {"selection below the window", 10, {.selected = 5, .offset = 0}, 3, {"r3", "r4", "r5"}, 3},
        {"selection above the window", 10, {.selected = 1, .offset = 4}, 1, {"r1", "r2", "r3"}, 1},
        {"selection inside stays put", 10, {.selected = 5, .offset = 4}, 4, {"r4", "r5", "r6"}, 2},
        {"selection inside never leaves lines empty", 10, {.selected = 8, .offset = 8}, 7, {"r7", "r8", "r9"}, 2},
        {"selection past the end is drawn on the last row", 10, {.selected = 42, .offset = 0}, 7,
         {"r7", "r8", "r9"}, 3},
        {"no selection keeps the offset", 10, {.selected = std::nullopt, .offset = 4}, 4, {"r4", "r5", "r6"}, 0},
        {"no selection is not scrolled past the end", 10, {.selected = std::nullopt, .offset = 9}, 7,
         {"r7", "r8", "r9"}, 0},
        {"fewer rows than lines", 2, {.selected = std::nullopt, .offset = 5}, 0, {"r0", "r1", "  "}, 0},
        {"selection without rows", 0, {.selected = 3, .offset = 2}, 0, {"  ", "  ", "  "}, 0},
    };
    for (const auto& c : cases) {
        const Table table{.header = text_row({"Hd"}),
                          .rows = numbered_rows(c.rows),
                          .widths_percent = {100},
                          .highlight_style = Style{.bg = Color::Blue}};
        Buffer buffer(Rect{0, 0, 2, 4});
        TableState state = c.before;
        table.render(buffer, buffer.area(), state);
        EXPECT_EQ(state.offset, c.offset_after) << c.name;
        // The selection is left untouched even when it points past the last row, so the caller's
        // index survives a shorter list.
        EXPECT_EQ(state.selected, c.before.selected) << c.name;  // never written back
        EXPECT_EQ(buffer.lines(), (Lines{"Hd", c.body[0], c.body[1], c.body[2]})) << c.name;
        for (std::uint16_t y = 1; y < 4; ++y) {
            const Color expected = y == c.highlighted_line ? Color::Blue : Color::Reset;
            EXPECT_EQ(buffer.at(0, y).bg, expected) << c.name << ", line " << y;
        }
    }
}

// A taller area after a short one (the terminal grown back) shows the rows
// from the first again when they all fit, the selection still drawn.
TEST(Table, GrowingTheAreaScrollsBackToTheFirstRows) {
    const Table table{.header = text_row({"Hd"}), .rows = numbered_rows(6), .widths_percent = {100}};
    TableState state{.selected = 4, .offset = 0};
    Buffer small(Rect{0, 0, 2, 3});
    // The small buffer has 2 body lines, so selection 4 forces offset 4 - 2 + 1 = 3.
    table.render(small, small.area(), state);
    ASSERT_EQ(state.offset, 3u);
    Buffer tall(Rect{0, 0, 2, 8});
    table.render(tall, tall.area(), state);
    // The tall buffer has 7 body lines for 6 rows, so every row fits and the offset returns to 0
    // instead of staying at 3.
    EXPECT_EQ(state.offset, 0u);
    EXPECT_EQ(tall.lines(), (Lines{"Hd", "r0", "r1", "r2", "r3", "r4", "r5", "  "}));
}

TEST(Table, TinyAndOutsideAreasStayInBounds) {
    const Table table{.header = text_row({"Head"}),
                      .rows = numbered_rows(5),
                      .widths_percent = {100},
                      .block = Block{}};
    struct Case {
        std::string name;
        Rect area;
        Lines expected;
        std::size_t offset_after;
    };
    // None of these areas leaves room for a body row, and the expected offset then becomes the
    // selected index 4.
    const std::vector<Case> cases{
        {"zero width", {1, 0, 0, 4}, {"    ", "    ", "    ", "    "}, 4},
        {"zero height", {0, 1, 4, 0}, {"    ", "    ", "    ", "    "}, 4},
        {"1x1", {0, 0, 1, 1}, {"┌   ", "    ", "    ", "    "}, 4},
        {"header only", {0, 0, 4, 3}, {"┌──┐", "│He│", "└──┘", "    "}, 4},
        {"partly outside", {1, 1, 9, 9}, {"    ", " ┌─┐", " │H│", " └─┘"}, 4},
    };
    for (const auto& c : cases) {
        Buffer buffer(Rect{0, 0, 4, 4});
        TableState state{.selected = 4, .offset = 0};
        table.render(buffer, c.area, state);
        EXPECT_EQ(buffer.lines(), c.expected) << c.name;
        EXPECT_EQ(state.offset, c.offset_after) << c.name;
    }
}

}  // namespace
}  // namespace kelvaro::ui
