#pragma once
// A grid of cells that widgets draw into; the terminal backend copies it to
// the screen. A character wider than one column occupies its cell and the
// following ones, which are then continuation cells with an empty symbol.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/rect.hpp"
#include "ui/style.hpp"

namespace kelvaro::ui {

struct Cell {
    std::string symbol = " ";  // one grapheme as UTF-8; empty for a continuation cell
    Color fg = Color::Reset;
    Color bg = Color::Reset;
    bool bold = false;

    void apply(const Style& style);
    bool operator==(const Cell&) const = default;
};

// Display width of UTF-8 text in terminal columns (utf8proc); invalid bytes count one column each.
std::size_t display_width(std::string_view text);

// Coordinates are absolute, like the area's: the top-left cell is (area.x, area.y).
// An area that would reach past column or row 65535 is cut there.
class Buffer {
public:
    explicit Buffer(Rect area);

    const Rect& area() const { return area_; }
    bool contains(std::uint16_t x, std::uint16_t y) const;
    // Precondition: contains(x, y); the program stops otherwise.
    Cell& at(std::uint16_t x, std::uint16_t y);
    const Cell& at(std::uint16_t x, std::uint16_t y) const;

    // Writes `text` from (x, y) with `style` patched over the cells, never past
    // `max_width` columns nor the buffer's right edge; a wide character that does
    // not fit whole ends the text. Zero-width marks join the character before
    // them; control characters are dropped; invalid bytes show as U+FFFD. A wide
    // character partly overwritten is blanked whole. Nothing is written when
    // (x, y) lies outside the buffer. Returns the column after the last one written.
    std::uint16_t set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style,
                             std::uint16_t max_width);
    // Patches the style of every cell of `area` (clipped to the buffer).
    void set_style(Rect area, const Style& style);
    // Resets every cell of `area` (clipped to the buffer) to a blank default cell;
    // a wide character cut by the area's left or right edge is blanked whole.
    void reset(Rect area);
    void resize(Rect area);

    // Test helpers: the text of one row (continuation cells skipped) and all rows.
    std::string row_text(std::uint16_t y) const;
    std::vector<std::string> lines() const;

private:
    std::size_t index(std::uint16_t x, std::uint16_t y) const;
    // Blanks the other half of any wide character that cells [x, x + width) of row y cut.
    void detach_wide(std::uint32_t x, std::uint16_t y, std::uint32_t width);
    void write_glyph(std::uint32_t x, std::uint16_t y, std::string_view symbol, std::uint32_t width,
                     const Style& style);

    Rect area_;
    std::vector<Cell> cells_;
};

}  // namespace kelvaro::ui
