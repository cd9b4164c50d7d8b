#pragma once
// How the 16 named colours are drawn on a terminal with a given number of
// colours. On terminals with fewer than 16 (the Linux console has 8) a
// bright foreground is drawn as its base colour in bold, and a bright
// background as its base colour.

#include "ui/style.hpp"

namespace kelvaro::ui {

inline constexpr short DEFAULT_COLOR = -1;  // the terminal's own colour

struct TerminalColor {
    short index = DEFAULT_COLOR;  // palette index, or DEFAULT_COLOR
    bool bold = false;            // bold stands in for brightness
};

TerminalColor foreground_color(Color color, int terminal_colors);
short background_color(Color color, int terminal_colors);

}  // namespace kelvaro::ui
