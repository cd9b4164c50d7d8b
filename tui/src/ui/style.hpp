#pragma once
// Colours and styles of cells. A style patches the cells it is applied to:
// a colour that is absent keeps the cell's colour, bold is added.

#include <cstdint>
#include <optional>

namespace kelvaro::ui {

// The terminal's 16 named colours plus the terminal default (Reset).
enum class Color : std::uint8_t {
    Reset,
    Black,
    Red,
    Green,
    Yellow,
    Blue,
    Magenta,
    Cyan,
    Gray,  // palette slot 7, light grey
    DarkGray,  // palette slot 8
    LightRed,
    LightGreen,
    LightYellow,
    LightBlue,
    LightMagenta,
    LightCyan,
    White,  // palette slot 15, bright white
};

struct Style {
    std::optional<Color> fg;
    std::optional<Color> bg;
    bool bold = false;

    // The style `over` applied on top of this one.
    Style patched(const Style& over) const;
    bool operator==(const Style&) const = default;
};

// Small builders: fg(Color::Cyan), on(Color::Black, Color::Cyan), bold(...).
inline Style fg(Color color) { return Style{.fg = color}; }
inline Style on(Color foreground, Color background) { return Style{.fg = foreground, .bg = background}; }
inline Style bold(Style style) {
    style.bold = true;
    return style;
}

}  // namespace kelvaro::ui
