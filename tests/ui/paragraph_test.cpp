/*
 * Checks Paragraph::render, which draws styled lines into a Buffer within a given area, optionally
 * inside a bordered Block. Each line is aligned and cut to the area's width, lines past its height
 * are dropped, and the area is first clipped to the buffer. Cases cover wide characters that take
 * two columns, areas that are empty or outside the buffer, style layering, and overwriting wide
 * characters already drawn.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/widgets.hpp"

namespace kelvaro::ui {
namespace {

using Lines = std::vector<std::string>;

// The buffer area and the paint area are separate parameters so tests can paint into only part of
// a buffer, or partly outside it.
Lines render_paragraph(const Paragraph& paragraph, Rect buffer_area, Rect area) {
    Buffer buffer(buffer_area);
    paragraph.render(buffer, area);
    return buffer.lines();
}

// Builds a right-aligned line of one unstyled span.
Line right(std::string text) { return Line({Span{std::move(text), {}}}, Alignment::Right); }

TEST(Paragraph, AlignsAndClipsEachLine) {
    struct Case {
        std::string name;
        std::vector<Line> lines;
        Lines expected;
    };
    // In a 6-wide row, the two-column character "株" is why "v株" needs 3 leading spaces. In
    // "abcde株" only one column is left after "abcde", so the wide character is dropped and that
    // cell stays blank instead of showing half of it.
    const std::vector<Case> cases{
        {"left", {Line("ab")}, {"ab    ", "      "}},
        {"right", {right("ab")}, {"    ab", "      "}},
        {"right wide", {right("v株")}, {"   v株", "      "}},
        {"right wider than the row shows its start", {right("abcdefgh")}, {"abcdef", "      "}},
        {"left cut", {Line("abcdefgh")}, {"abcdef", "      "}},
        {"wide cut at the edge", {Line("abcde株")}, {"abcde ", "      "}},
        {"spans side by side", {Line({Span{"ab", {}}, Span{"→×", {}}, Span{"½", {}}})}, {"ab→×½ ", "      "}},
        {"a cut span ends the line", {Line({Span{"abcde株", {}}, Span{"z", {}}})}, {"abcde ", "      "}},
        {"lines past the height are dropped", {Line("1"), Line("2"), Line("3")}, {"1     ", "2     "}},
        {"empty line", {Line(), Line("x")}, {"      ", "x     "}},
    };
    const Rect area{0, 0, 6, 2};
    for (const auto& c : cases) {
        // Buffer and paint area are the same here, so only alignment and clipping are being
        // checked.
        EXPECT_EQ(render_paragraph(Paragraph{.lines = c.lines}, area, area), c.expected) << c.name;
    }
}

TEST(Paragraph, DrawsNothingInEmptyOrOutsideAreas) {
    const Paragraph paragraph{.lines = {Line("abc")}, .style = Style{.bg = Color::Blue}, .block = Block{}};
    const Rect screen{0, 0, 3, 2};
    const Lines blank{"   ", "   "};
    // The four areas are zero width, zero height, starting at the right edge, and below the
    // buffer. Even with a blue background and a border, none of them may change any cell.
    for (const Rect area : {Rect{1, 0, 0, 2}, Rect{0, 1, 3, 0}, Rect{3, 0, 2, 2}, Rect{0, 5, 3, 1}}) {
        Buffer buffer(screen);
        paragraph.render(buffer, area);
        EXPECT_EQ(buffer.lines(), blank);
        // Comparing the whole default Cell, not just its text, catches a style written where no
        // character was drawn.
        EXPECT_EQ(buffer.at(0, 0), Cell{});
    }
}

TEST(Paragraph, OneByOneShowsTheFirstCharacterOrTheCorner) {
    const Rect screen{0, 0, 2, 1};
    // A one-column area cannot hold the two-column "株", so nothing is drawn rather than half of
    // it.
    EXPECT_EQ(render_paragraph(Paragraph{.lines = {Line("株x")}}, screen, Rect{0, 0, 1, 1}), (Lines{"  "}));
    EXPECT_EQ(render_paragraph(Paragraph{.lines = {Line("xy")}}, screen, Rect{0, 0, 1, 1}), (Lines{"x "}));
    // A Block in a 1x1 area leaves room only for its top-left corner.
    EXPECT_EQ(render_paragraph(Paragraph{.lines = {Line("xy")}, .block = Block{}}, screen, Rect{1, 0, 1, 1}),
              (Lines{" ┌"}));
}

TEST(Paragraph, AreaPartlyOutsideIsCutToTheBuffer) {
    const Paragraph paragraph{.lines = {Line("cdefg"), right("ab"), Line("x")}};
    // The 10-wide area is cut to the buffer, leaving 3 columns from x = 1. Alignment uses that cut
    // width, which is why "ab" lands in the last two columns instead of off-screen. The buffer is
    // 2 rows high, so "x" is dropped.
    EXPECT_EQ(render_paragraph(paragraph, Rect{0, 0, 4, 2}, Rect{1, 0, 10, 5}), (Lines{" cde", "  ab"}));
}

TEST(Paragraph, LinesGoInsideTheBlock) {
    const Paragraph paragraph{.lines = {Line("hello"), right("→1")}, .block = Block{.title = "T"}};
    const Rect area{0, 0, 6, 4};
    // A 6x4 area inside a border leaves 4x2 for text, so "hello" is cut to "hell". The title
    // follows the top-left corner.
    EXPECT_EQ(render_paragraph(paragraph, area, area), (Lines{"┌T───┐", "│hell│", "│  →1│", "└────┘"}));
}

TEST(Paragraph, StylesLayerAreaThenLineThenSpan) {
    Line line({Span{"a", fg(Color::Red)}, Span{"b", bold(Style{})}});
    line.style = Style{.fg = Color::Green, .bg = Color::Black};
    const Paragraph paragraph{.lines = {line}, .style = Style{.bg = Color::Blue}, .block = Block{.border_style = fg(Color::Cyan)}};
    Buffer buffer(Rect{0, 0, 5, 3});
    paragraph.render(buffer, buffer.area());
    // The span's red replaces the line's green, while the line's black background stays over the
    // paragraph's blue.
    EXPECT_EQ(buffer.at(1, 1), (Cell{.symbol = "a", .fg = Color::Red, .bg = Color::Black, .bold = false}));
    // A span that only adds bold keeps the line's colours.
    EXPECT_EQ(buffer.at(2, 1), (Cell{.symbol = "b", .fg = Color::Green, .bg = Color::Black, .bold = true}));
    // Past the text only the paragraph's style shows; the border keeps it under its own.
    EXPECT_EQ(buffer.at(3, 1), (Cell{.symbol = " ", .fg = Color::Reset, .bg = Color::Blue, .bold = false}));
    EXPECT_EQ(buffer.at(0, 0), (Cell{.symbol = "┌", .fg = Color::Cyan, .bg = Color::Blue, .bold = false}));
}

TEST(Paragraph, OverwritesWideCharactersUnderneathCleanly) {
    Buffer buffer(Rect{0, 0, 5, 1});
    // The width limit of 5 leaves room for both wide characters, at columns 0-1 and 2-3.
    buffer.set_string(0, 0, "株株", {}, 5);
    Paragraph{.lines = {Line("x")}}.render(buffer, Rect{1, 0, 2, 1});
    // Painting "x" at column 1 lands on the right half of the first "株", which is blanked at
    // column 0. The second "株" is past the text and stays whole.
    EXPECT_EQ(buffer.row_text(0), " x株 ");
}

}  // namespace
}  // namespace kelvaro::ui
