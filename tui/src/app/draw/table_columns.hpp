#pragma once
// Columns fitted to the screen's width, for the positions and orders tables.
//
// Each column needs a number of characters at least. When the screen is too
// narrow for every column, columns are left out one at a time, the highest
// drop rank first (rank 0: never left out). The width left over goes first to
// the columns whose widest value (or header) does not fit their minimum, the
// columns never left out first, so a value is cut only when the screen has no
// room for it; a column marked `never_cut` (a status) needs its widest value
// as its minimum. What is still left is shared out by the columns' shares
// (what rounding keeps back goes to the largest share).
//
// The result is in the percentages ui::Table takes: column i gets
// floor(avail * p_i / 100) cells with p_i >= ceil(width_i * 100 / avail), so
// it holds the width it was given, and the percentages add up to at most 100,
// so no column is pushed off the edge.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ui/text.hpp"
#include "ui/widgets.hpp"

namespace kelvaro::app {

struct ColumnSpec {
    std::string_view header;
    std::uint16_t min_chars = 0;
    std::uint16_t share = 0;      // weight in the width left over
    std::uint16_t drop_rank = 0;  // 0: always shown; higher goes first
    bool never_cut = false;       // its values are shown whole while the screen has room
};

struct FittedColumns {
    std::vector<std::size_t> shown;             // indexes into the specs, in their order
    std::vector<std::uint16_t> widths_percent;  // one per shown column
};

// `inner_width`: the table's width inside its border; `widest`: the display
// width of each column's widest value in the rows drawn (one per column, or
// empty); `spacing`: the blank cells between two columns.
FittedColumns fit_columns(std::span<const ColumnSpec> specs, std::uint16_t inner_width,
                          std::span<const std::uint16_t> widest = {}, std::uint16_t spacing = 1);

// The display width of each column's widest cell in `rows` (whose cells are
// one per column description, `columns` of them; rows without cells count
// for nothing).
std::vector<std::uint16_t> widest_cells(std::span<const ui::Row> rows, std::size_t columns);

// The cells of the shown columns, in order (`cells` holds one per column description).
std::vector<ui::Line> shown_cells(std::vector<ui::Line> cells, const std::vector<std::size_t>& shown);

}  // namespace kelvaro::app
