/*
 * Checks how a Color maps to terminal palette indices as the number of supported colours drops.
 * With 16 or more, each colour keeps its own index and is never bold. With 8, a bright foreground
 * becomes its base colour plus bold, while a background has no bold and only loses its brightness.
 */
#include <gtest/gtest.h>

#include "ui/terminal_colors.hpp"

namespace kelvaro::ui {
namespace {

struct ColorCase {
    Color color;
    short with_16;         // palette index with 16 colours (no bold)
    short with_8;          // base colour with 8
    bool bold_with_8;      // bold stands in for brightness
};

TEST(TerminalColors, BrightColoursBecomeBaseColourPlusBoldBelowSixteenColours) {
    const ColorCase cases[] = {
        {Color::Reset, DEFAULT_COLOR, DEFAULT_COLOR, false},
        {Color::Black, 0, 0, false},
        {Color::Red, 1, 1, false},
        {Color::Gray, 7, 7, false},
        {Color::DarkGray, 8, 0, true},
        {Color::LightRed, 9, 1, true},
        {Color::LightGreen, 10, 2, true},
        {Color::LightCyan, 14, 6, true},
        {Color::White, 15, 7, true},
    };
    for (const ColorCase& c : cases) {
        // Printed as a number so a failure names the enum value.
        int name = static_cast<int>(c.color);
        // With 256 colours the expected index is the same as with 16, as the table's with_16
        // column is used for both.
        EXPECT_EQ(foreground_color(c.color, 256).index, c.with_16) << name;
        EXPECT_FALSE(foreground_color(c.color, 16).bold) << name;
        // Each bright index is its base plus 8. For example, LightRed is 9 with 16 colours and 1
        // with bold under 8.
        EXPECT_EQ(foreground_color(c.color, 8).index, c.with_8) << name;
        EXPECT_EQ(foreground_color(c.color, 8).bold, c.bold_with_8) << name;
        // background_color returns only an index, so under 8 colours a bright background comes out
        // the same as its base.
        EXPECT_EQ(background_color(c.color, 16), c.with_16) << name;
        EXPECT_EQ(background_color(c.color, 8), c.with_8) << name;
    }
}

}  // namespace
}  // namespace kelvaro::ui
