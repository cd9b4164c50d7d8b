/*
 * Checks how Block draws a single-line box border with an optional title into a Buffer, and how
 * Block::inner finds the space inside that border. Each case renders into a fresh buffer through
 * render_block and compares the buffer's lines as strings, so untouched cells read as spaces and
 * anything that would fall outside the buffer is simply absent. The cases cover empty, one-cell,
 * one-row, one-column, clipped and wholly outside areas, titles that are too long or hold wide or
 * control characters, and how the title style is layered over the border style.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/widgets.hpp"

namespace kelvaro::ui {
namespace {

using Lines = std::vector<std::string>;

// The buffer's area and the area drawn into are passed separately, so a case can ask for a block
// that lies partly or wholly outside the buffer.
Lines render_block(const Block& block, Rect buffer_area, Rect area) {
    Buffer buffer(buffer_area);
    block.render(buffer, area);
    return buffer.lines();
}

// An empty area draws nothing; a 1x1 area gets only the top-left corner; one row gets only the top
// edge and one column only the left edge with its corners. In "partly outside", {2, 2, 10, 10} is
// first cut to the 5x4 buffer, giving a 3x2 box at (2, 2) that closes with its own right corners
// at column 4.
TEST(Block, DrawsWhatFitsInEverySize) {
    struct Case {
        std::string name;
        Rect area;
        Lines expected;
    };
    const Rect screen{0, 0, 5, 4};
    const std::vector<Case> cases{
        {"zero width", {1, 1, 0, 3}, {"     ", "     ", "     ", "     "}},
        {"zero height", {1, 1, 3, 0}, {"     ", "     ", "     ", "     "}},
        {"1x1", {1, 1, 1, 1}, {"     ", " ┌   ", "     ", "     "}},
        {"one row", {0, 0, 4, 1}, {"┌──┐ ", "     ", "     ", "     "}},
        {"one column", {0, 0, 1, 3}, {"┌    ", "│    ", "└    ", "     "}},
        {"2x2", {0, 0, 2, 2}, {"┌┐   ", "└┘   ", "     ", "     "}},
        {"full", {0, 0, 5, 4}, {"┌───┐", "│   │", "│   │", "└───┘"}},
        {"partly outside is cut to the buffer", {2, 2, 10, 10}, {"     ", "     ", "  ┌─┐", "  └─┘"}},
        {"wholly outside", {9, 9, 3, 3}, {"     ", "     ", "     ", "     "}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(render_block(Block{}, screen, c.area), c.expected) << c.name;
    }
}

// The title has the columns between the two top corners: at width 8 that is columns 1 to 6, so "
// Positions " is cut to " Posit". At width 5 there are three columns, 株 takes two, 式 would need
// two more, so the border fills the last one. ESC is dropped and "[2J" is drawn as plain text.
TEST(Block, TitleStartsAtTheSecondColumnAndStopsBeforeTheCorner) {
    struct Case {
        std::string title;
        std::uint16_t width;
        std::string top;
    };
    const std::vector<Case> cases{
        {" Positions ", 15, "┌ Positions ──┐"},
        {" Positions ", 8, "┌ Posit┐"},
        {"株式", 5, "┌株─┐"},  // the second wide char does not fit: the border shows
        {"abc", 2, "┌┐"},
        {"a\x1b[2Jb", 6, "┌a[2J┐"},
    };
    for (const auto& c : cases) {
        const Rect area{0, 0, c.width, 2};
        EXPECT_EQ(render_block(Block{.title = c.title}, area, area)[0], c.top) << c.title;
    }
}

// The title cell keeps the border's black background and takes its white foreground and bold from
// the title style, while border cells keep cyan on black without bold.
TEST(Block, TitleStyleIsPatchedOverBorderStyle) {
    const Block block{.border_style = on(Color::Cyan, Color::Black), .title = "T", .title_style = bold(fg(Color::White))};
    Buffer buffer(Rect{0, 0, 4, 3});
    block.render(buffer, buffer.area());
    EXPECT_EQ(buffer.at(1, 0), (Cell{.symbol = "T", .fg = Color::White, .bg = Color::Black, .bold = true}));
    EXPECT_EQ(buffer.at(2, 0), (Cell{.symbol = "─", .fg = Color::Cyan, .bg = Color::Black, .bold = false}));
    EXPECT_EQ(buffer.at(0, 1), (Cell{.symbol = "│", .fg = Color::Cyan, .bg = Color::Black, .bold = false}));
    EXPECT_EQ(buffer.at(1, 1), Cell{});  // the inside is left alone
}

// When width and height are both at least 2, the origin moves in by one and each size drops by
// two, to no less than zero, so {2, 3, 2, 2} gives {3, 4, 0, 0}. When either size is below 2, the
// origin stays put and the result is empty.
TEST(Block, InnerShrinksByOneOnEverySide) {
    struct Case {
        Rect area;
        Rect inner;
    };
    const Case cases[] = {
        {{2, 3, 10, 5}, {3, 4, 8, 3}},
        {{2, 3, 2, 2}, {3, 4, 0, 0}},
        {{2, 3, 1, 5}, {2, 3, 0, 0}},
        {{2, 3, 5, 1}, {2, 3, 0, 0}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(Block::inner(c.area), c.inner);
}

}  // namespace
}  // namespace kelvaro::ui
