/*
 * Exercises the cell buffer that widgets draw into, together with rectangle intersection, style
 * patching and the terminal column width of UTF-8 text. A cell holds one character and any
 * combining marks after it as UTF-8 bytes. A two-column character fills a lead cell and a
 * following cell whose symbol is empty, and expect_no_orphans checks that rule after each write
 * that could break it. Coordinates are absolute, areas are cut so that their right and bottom
 * edges stay at most 65535, and set_string returns the column after the last one it wrote, so a
 * caller can continue from there.
 */
#include "ui/buffer.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvaro::ui {
namespace {

using Lines = std::vector<std::string>;

// Every continuation cell must follow the lead cell of a two-column character.
void expect_no_orphans(const Buffer& buffer) {
    // The counters are 32-bit and cast down only for at(), while right() and bottom() mark the
    // first column and row past the area.
    const Rect area = buffer.area();
    for (std::uint32_t y = area.y; y < area.bottom(); ++y) {
        for (std::uint32_t x = area.x; x < area.right(); ++x) {
            const auto cx = static_cast<std::uint16_t>(x);
            const auto cy = static_cast<std::uint16_t>(y);
            // An empty symbol marks a continuation cell; every other cell needs no check.
            if (!buffer.at(cx, cy).symbol.empty()) continue;
            // A continuation has no lead to its left in the first column, so it is always an error
            // there.
            ASSERT_GT(x, area.x) << "continuation cell in the first column, row " << y;
            const std::string& lead = buffer.at(static_cast<std::uint16_t>(x - 1), cy).symbol;
            EXPECT_EQ(display_width(lead), 2u) << "orphan continuation at (" << x << ", " << y << ")";
        }
    }
}

// Each case is checked both ways round, so the result must not depend on operand order. Rectangles
// that only touch or lie apart give zero size at the larger origin, and the last case is cut at
// column 65535, leaving 5 columns.
TEST(Rect, IntersectionKeepsOnlyTheCommonPart) {
    struct Case {
        Rect a, b, expected;
    };
    const Case cases[] = {
        {{0, 0, 10, 5}, {2, 1, 3, 2}, {2, 1, 3, 2}},    // contained
        {{0, 0, 10, 5}, {8, 3, 10, 10}, {8, 3, 2, 2}},  // overlaps the corner
        {{5, 5, 2, 2}, {0, 0, 5, 5}, {5, 5, 0, 0}},     // touching edges only
        {{0, 0, 3, 3}, {10, 10, 3, 3}, {10, 10, 0, 0}}, // apart
        {{65530, 0, 10, 1}, {0, 0, 65535, 1}, {65530, 0, 5, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.intersection(c.b), c.expected);
        EXPECT_EQ(c.b.intersection(c.a), c.expected);
    }
}

// A colour set in the patch replaces the base colour and an unset one keeps it, while bold can
// only be added, never cleared. Cell::apply follows the same rule, and Color::Reset counts as a
// set colour, so it replaces White.
TEST(Style, PatchTakesPresentColoursAndAddsBold) {
    const Style base{.fg = Color::Red, .bg = Color::Blue, .bold = true};
    EXPECT_EQ(base.patched(Style{}), base);
    EXPECT_EQ(base.patched(fg(Color::Green)), (Style{.fg = Color::Green, .bg = Color::Blue, .bold = true}));
    EXPECT_EQ(fg(Color::Red).patched(Style{.bg = Color::Cyan}), on(Color::Red, Color::Cyan));
    EXPECT_EQ(Style{}.patched(bold(Style{})), bold(Style{}));

    Cell cell{.symbol = "x", .fg = Color::White, .bg = Color::Black, .bold = false};
    cell.apply(Style{.bg = Color::Yellow});
    EXPECT_EQ(cell, (Cell{.symbol = "x", .fg = Color::White, .bg = Color::Yellow, .bold = false}));
    cell.apply(bold(fg(Color::Reset)));
    EXPECT_EQ(cell, (Cell{.symbol = "x", .fg = Color::Reset, .bg = Color::Yellow, .bold = true}));
}

// Controls count as zero columns, and every byte that is not part of a valid UTF-8 sequence counts
// as one, so the two bytes left by a cut three-byte sequence count as 2.
TEST(DisplayWidth, CountsTerminalColumns) {
    struct Case {
        const char* text;
        std::size_t width;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"½●▌—…→×│", 8},      // narrow symbols the screen uses
        {"株式", 4},          // CJK is wide
        {"\U0001F600x", 3},   // emoji is wide
        {"e\u0301", 1},       // combining mark adds nothing
        {"a\tb\x1b[0m\x7f", 5},  // controls count 0: a b [ 0 m
        {"\xc2\x9b", 0},       // C1 control (CSI)
        {"a\xff\xfe", 3},      // each invalid byte is one column
        {"\xe6\xa0", 2},       // truncated sequence: two invalid bytes
        {"\xc0\x80", 2},       // overlong encoding is invalid
    };
    for (const auto& c : cases) EXPECT_EQ(display_width(c.text), c.width) << c.text;
}

// The area {2, 1, 4, 2} covers columns 2 to 5 and rows 1 and 2. Writing "ab" at column 3 returns
// 5, and lines() indexes rows and columns from the area's corner.
TEST(Buffer, UsesAbsoluteCoordinatesOfItsArea) {
    Buffer buffer(Rect{2, 1, 4, 2});
    EXPECT_TRUE(buffer.contains(2, 1));
    EXPECT_TRUE(buffer.contains(5, 2));
    EXPECT_FALSE(buffer.contains(6, 2));
    EXPECT_FALSE(buffer.contains(1, 1));
    EXPECT_FALSE(buffer.contains(2, 3));

    EXPECT_EQ(buffer.set_string(3, 2, "ab", fg(Color::Red), 10), 5);
    EXPECT_EQ(buffer.at(3, 2).symbol, "a");
    EXPECT_EQ(buffer.at(3, 2).fg, Color::Red);
    EXPECT_EQ(buffer.lines(), (Lines{"    ", " ab "}));
    EXPECT_EQ(buffer.row_text(0), "");  // a row outside the area has no text

    // Starting outside the area writes nothing.
    EXPECT_EQ(buffer.set_string(0, 1, "zz", {}, 10), 0);
    // When nothing is written, the result is the starting column unchanged: 0 for the start left
    // of the area, and 2 here for a row below it.
    EXPECT_EQ(buffer.set_string(2, 5, "zz", {}, 10), 2);
    EXPECT_EQ(buffer.lines(), (Lines{"    ", " ab "}));

    // After the resize, the buffer keeps none of the old text.
    buffer.resize(Rect{0, 0, 3, 1});
    EXPECT_EQ(buffer.lines(), (Lines{"   "}));
}

// next is x plus the columns written. A max_width of 0 writes nothing. 株 at column 5 needs two
// columns where only one is left. In "ab株cd" with max_width 3, 株 is cut, so writing stops at 2 and
// "cd" is never drawn.
TEST(Buffer, SetStringStopsAtMaxWidthAndRightEdge) {
    struct Case {
        std::uint16_t x;
        const char* text;
        std::uint16_t max_width;
        const char* row;
        std::uint16_t next;
    };
    const Case cases[] = {
        {0, "abcdef", 3, "abc   ", 3},
        {4, "abcdef", 10, "    ab", 6},
        {0, "abc", 0, "      ", 0},
        {0, "a株b", 10, "a株b  ", 4},
        {0, "a株b", 2, "a     ", 1},     // wide char needs two columns, one left
        {5, "株", 10, "      ", 5},       // does not fit at the right edge
        {3, "x株", 10, "   x株", 6},
        {0, "ab株cd", 3, "ab    ", 2},   // text after a cut wide char is not drawn
        {0, "½●▌—…→×│", 6, "½●▌—…→", 6},
    };
    for (const auto& c : cases) {
        Buffer buffer(Rect{0, 0, 6, 1});
        EXPECT_EQ(buffer.set_string(c.x, 0, c.text, {}, c.max_width), c.next) << c.text;
        EXPECT_EQ(buffer.row_text(0), c.row) << c.text;
        expect_no_orphans(buffer);
    }
}

// The continuation cell takes the style but no symbol, so row_text shows the emoji once between
// two spaces for four cells.
TEST(Buffer, WideCharacterTakesALeadAndAContinuationCell) {
    Buffer buffer(Rect{0, 0, 4, 1});
    buffer.set_string(1, 0, "\U0001F600", on(Color::White, Color::Blue), 4);
    EXPECT_EQ(buffer.at(1, 0).symbol, "\U0001F600");
    EXPECT_EQ(buffer.at(2, 0), (Cell{.symbol = "", .fg = Color::White, .bg = Color::Blue, .bold = false}));
    EXPECT_EQ(buffer.row_text(0), " \U0001F600 ");
}

// "株株" fills cells 0 to 3. Any write over either half of a wide character blanks the other half.
// In the last case, "a" at column 3 blanks cell 2, and "b" falls past the edge of the 4-column
// buffer.
TEST(Buffer, OverwritingHalfAWideCharacterBlanksTheOtherHalf) {
    struct Case {
        std::uint16_t x;
        const char* text;
        const char* row;
    };
    const Case cases[] = {
        {1, "x", " x株"},   // over the second half of the first
        {2, "x", "株x "},   // over the first half of the second
        {1, "界", " 界 "},  // straddles both
        {0, "界", "界株"},  // exactly over one
        {3, "ab", "株 a"},  // second half of the last; "b" does not fit
    };
    for (const auto& c : cases) {
        Buffer buffer(Rect{0, 0, 4, 1});
        buffer.set_string(0, 0, "株株", {}, 4);
        buffer.set_string(c.x, 0, c.text, {}, 4);
        EXPECT_EQ(buffer.row_text(0), std::string(c.row)) << c.text << " at " << c.x;
        expect_no_orphans(buffer);
    }
}

// The 18 bytes hold ESC, BEL, CR, LF, TAB, DEL, the two-byte C1 character and NUL, and all of them
// are dropped. The nine printable characters "a]0;xb2Jz" remain, so next is 9.
TEST(Buffer, ControlCharactersNeverReachACell) {
    Buffer buffer(Rect{0, 0, 12, 1});
    using namespace std::string_literals;
    const std::string hostile = "a\x1b]0;x\x07" "b\r\n\t\x7f\xc2\x9b" "2J\x00z"s;
    ASSERT_EQ(hostile.size(), 18u);
    const std::uint16_t next = buffer.set_string(0, 0, hostile, {}, 12);
    EXPECT_EQ(buffer.row_text(0), "a]0;xb2Jz   ");
    EXPECT_EQ(next, 9);
    for (std::uint16_t x = 0; x < 12; ++x) {
        for (const char byte : buffer.at(x, 0).symbol) {
            const auto value = static_cast<unsigned char>(byte);
            EXPECT_TRUE(value >= 0x20 && value != 0x7f) << "control byte in cell " << x;
        }
        EXPECT_NE(buffer.at(x, 0).symbol, "\xc2\x9b");
    }
}

// The lone 0xff and the two bytes of the cut sequence each become one U+FFFD in a cell of its own,
// using all 4 columns.
TEST(Buffer, InvalidBytesShowAsReplacementCharacters) {
    Buffer buffer(Rect{0, 0, 4, 1});
    EXPECT_EQ(buffer.set_string(0, 0, "a\xff\xe6\xa0", {}, 4), 4);
    EXPECT_EQ(buffer.row_text(0), "a\uFFFD\uFFFD\uFFFD");
}

// The leading U+0301 is dropped. "e" and its two marks share cell 0, "株" and its mark take cell 1
// with the continuation in cell 2, and "x" lands in cell 3, so the call returns 4.
TEST(Buffer, CombiningMarksJoinThePreviousCharacter) {
    Buffer buffer(Rect{0, 0, 4, 1});
    // A mark with nothing before it is dropped; marks after a wide char join it.
    EXPECT_EQ(buffer.set_string(0, 0, "\u0301e\u0301\u0308株\u0301x", {}, 4), 4);
    EXPECT_EQ(buffer.at(0, 0).symbol, "e\u0301\u0308");
    EXPECT_EQ(buffer.at(1, 0).symbol, "株\u0301");
    EXPECT_EQ(buffer.at(3, 0).symbol, "x");
    expect_no_orphans(buffer);
}

// Rect{0, 0, 3, 3} is cut to the buffer, so only columns 1 and 2 of rows 1 and 2 turn blue, and
// column 3 keeps the Reset background.
TEST(Buffer, SetStyleAndResetStayInsideTheBuffer) {
    Buffer buffer(Rect{1, 1, 3, 2});
    buffer.set_string(1, 1, "abc", fg(Color::Red), 3);
    buffer.set_style(Rect{0, 0, 3, 3}, Style{.bg = Color::Blue});
    EXPECT_EQ(buffer.at(1, 1), (Cell{.symbol = "a", .fg = Color::Red, .bg = Color::Blue, .bold = false}));
    EXPECT_EQ(buffer.at(2, 2).bg, Color::Blue);
    EXPECT_EQ(buffer.at(3, 1).bg, Color::Reset);

    // The reset area is cut to columns 2 and 3 of row 1, and the cells there go back to the
    // default Cell.
    buffer.reset(Rect{2, 0, 10, 2});
    EXPECT_EQ(buffer.at(1, 1), (Cell{.symbol = "a", .fg = Color::Red, .bg = Color::Blue, .bold = false}));
    EXPECT_EQ(buffer.at(2, 1), Cell{});
    EXPECT_EQ(buffer.at(3, 1), Cell{});
    EXPECT_EQ(buffer.at(2, 2).bg, Color::Blue);  // row 2 was outside the reset area
}

// The reset covers half of each wide character, and both are blanked whole, leaving four spaces
// before "ab".
TEST(Buffer, ResetCuttingAWideCharacterBlanksItWhole) {
    Buffer buffer(Rect{0, 0, 6, 1});
    buffer.set_string(0, 0, "株界ab", {}, 6);
    buffer.reset(Rect{1, 0, 2, 1});  // second half of 株, first half of 界
    EXPECT_EQ(buffer.row_text(0), "    ab");
    expect_no_orphans(buffer);
}

// The requested 20x20 area is cut to 5 columns and 2 rows. "ab" fills the last two columns of the
// last row, and the result 65535 is the column past the end.
TEST(Buffer, AreaIsCutAtTheLastAddressableColumn) {
    Buffer buffer(Rect{65530, 65533, 20, 20});
    EXPECT_EQ(buffer.area(), (Rect{65530, 65533, 5, 2}));
    EXPECT_EQ(buffer.set_string(65533, 65534, "abcdef", {}, 100), 65535);
    EXPECT_EQ(buffer.lines(), (Lines{"     ", "   ab"}));
}

}  // namespace
}  // namespace kelvaro::ui
