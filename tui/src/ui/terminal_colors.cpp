/*
 * Maps a named colour to the palette index a terminal draws it with, folding bright colours 8..15
 * onto 0..7 below 16 colours.
 */
#include "ui/terminal_colors.hpp"

namespace kelvaro::ui {
namespace {

// Palette index 0..15 of a named colour; DEFAULT_COLOR for Reset.
short palette_index(Color color) {
    if (color == Color::Reset) return DEFAULT_COLOR;
    return static_cast<short>(static_cast<int>(color) - static_cast<int>(Color::Black));
}

}  // namespace

TerminalColor foreground_color(Color color, int terminal_colors) {
    short index = palette_index(color);
    // DEFAULT_COLOR (-1) is below 8, so Reset passes through on any terminal; index 9 on 8 colours
    // gives 1, bold.
    if (index < 8 || terminal_colors >= 16) return {index, false};
    return {static_cast<short>(index - 8), true};
}

short background_color(Color color, int terminal_colors) {
    short index = palette_index(color);
    if (index < 8 || terminal_colors >= 16) return index;
    return static_cast<short>(index - 8);
}

}  // namespace kelvaro::ui
