#pragma once
// The widgets: Paragraph, Block, Table (with TableState) and Clear. Each draws
// into a Buffer within a Rect and never outside it. An area that reaches past
// the buffer is first cut to the buffer, and the widget draws into what is left.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/buffer.hpp"
#include "ui/rect.hpp"
#include "ui/style.hpp"
#include "ui/text.hpp"

namespace kelvaro::ui {

// Draws `line` into row y from column x, at most `width` columns, aligned by the
// line's alignment (a right-aligned line wider than the row is drawn from its
// start). Each span gets the line's style patched under its own; a span cut
// short at the edge ends the line.
void render_line(Buffer& buffer, std::uint16_t x, std::uint16_t y, std::uint16_t width, const Line& line);

// A plain single-line border on all four sides, with an optional title on the
// top border (drawn from the second column, cut at the right corner).
struct Block {
    Style border_style;
    std::string title;
    Style title_style;

    // The area inside the border (empty when the area is smaller than 2x2).
    static Rect inner(Rect area);
    void render(Buffer& buffer, Rect area) const;
};

// Lines drawn top-down, one per row, cut at the area's edges; each line aligned
// by its own alignment. Lines beyond the area's height are not drawn.
struct Paragraph {
    std::vector<Line> lines;
    Style style;  // patched over the whole area first
    std::optional<Block> block;

    void render(Buffer& buffer, Rect area) const;
};

struct TableState {
    std::optional<std::size_t> selected;
    std::size_t offset = 0;

    bool operator==(const TableState&) const = default;
};

struct Row {
    std::vector<Line> cells;
    Style style;  // patched over the row's whole width before the cells are drawn
};

// A table: header row, columns by percentage of the inner width with one
// space between columns, and the selected row patched with `highlight_style`
// after its cells are drawn. Rendering scrolls `state.offset` so the selected
// row stays visible.
//
// Columns: with n widths, avail = inner width - column_spacing * (n - 1) (0 when
// negative); column i is floor(avail * p_i / 100) wide and starts after column
// i - 1 plus the spacing; columns are cut at the inner area's right edge.
// A selection past the last row is drawn on the last row; `state.selected` is
// left as it is. Without a selection the offset is only pulled back so the rows
// are not scrolled past their end.
struct Table {
    Row header;
    std::vector<Row> rows;
    std::vector<std::uint16_t> widths_percent;
    std::optional<Block> block;
    Style highlight_style;
    std::uint16_t column_spacing = 1;

    void render(Buffer& buffer, Rect area, TableState& state) const;
};

// Blanks an area (for popups).
struct Clear {
    void render(Buffer& buffer, Rect area) const { buffer.reset(area); }
};

}  // namespace kelvaro::ui
