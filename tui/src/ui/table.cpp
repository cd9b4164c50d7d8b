#include <algorithm>

#include "ui/widgets.hpp"

namespace kelvaro::ui {
namespace {

struct Column {
    std::uint16_t x;
    std::uint16_t width;
};

// Column positions inside `inner`, each cut at the inner area's right edge.
std::vector<Column> layout_columns(const Rect& inner, const std::vector<std::uint16_t>& percents,
                                   std::uint16_t spacing) {
    std::vector<Column> columns;
    if (percents.empty()) return columns;
    const std::uint64_t gaps = std::uint64_t{spacing} * (percents.size() - 1);
    const std::uint64_t avail = inner.width > gaps ? inner.width - gaps : 0;
    std::uint64_t x = inner.x;
    for (const std::uint16_t percent : percents) {
        const std::uint64_t wanted = avail * percent / 100;
        const std::uint64_t start = std::min<std::uint64_t>(x, inner.right());
        const std::uint64_t width = std::min<std::uint64_t>(wanted, inner.right() - start);
        columns.push_back(Column{static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(width)});
        x += wanted + spacing;
    }
    return columns;
}

// The selection as drawn: past the last row means the last row; none without rows.
std::optional<std::size_t> drawn_selection(const TableState& state, std::size_t row_count) {
    if (!state.selected || row_count == 0) return std::nullopt;
    return std::min(*state.selected, row_count - 1);
}

// First row to draw: keeps the selection visible, and never scrolls the rows
// past their end, so lines are not left empty while rows above are hidden
// (an area grown taller shows the first rows again when they fit).
std::size_t scroll_offset(std::size_t offset, std::optional<std::size_t> selected, std::size_t visible,
                          std::size_t row_count) {
    offset = std::min(offset, row_count > visible ? row_count - visible : 0);
    if (!selected) return offset;
    if (*selected < offset) return *selected;
    if (visible == 0) return *selected;
    if (*selected >= offset + visible) return *selected - visible + 1;
    return offset;
}

void draw_row(Buffer& buffer, const Rect& line, const Row& row, const std::vector<Column>& columns) {
    buffer.set_style(line, row.style);
    const std::size_t count = std::min(columns.size(), row.cells.size());
    for (std::size_t i = 0; i < count; ++i) {
        render_line(buffer, columns[i].x, line.y, columns[i].width, row.cells[i]);
    }
}

}  // namespace

void Table::render(Buffer& buffer, Rect area, TableState& state) const {
    area = area.intersection(buffer.area());
    Rect inner = area;
    if (block) {
        block->render(buffer, area);
        inner = Block::inner(area);
    }
    const std::size_t visible = inner.height > 0 ? inner.height - 1u : 0;
    const std::optional<std::size_t> selected = drawn_selection(state, rows.size());
    state.offset = scroll_offset(state.offset, selected, visible, rows.size());
    if (inner.empty()) return;

    const std::vector<Column> columns = layout_columns(inner, widths_percent, column_spacing);
    draw_row(buffer, Rect{inner.x, inner.y, inner.width, 1}, header, columns);
    for (std::size_t i = 0; i < visible && state.offset + i < rows.size(); ++i) {
        const std::size_t index = state.offset + i;
        const Rect line{inner.x, static_cast<std::uint16_t>(inner.y + 1 + i), inner.width, 1};
        draw_row(buffer, line, rows[index], columns);
        if (selected == index) buffer.set_style(line, highlight_style);
    }
}

}  // namespace kelvaro::ui
