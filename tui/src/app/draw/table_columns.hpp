#pragma once
// Columns fitted to the screen's width, for the positions and orders tables.
//
// Each column needs a number of characters at least; the width left over is
// shared out by the columns' shares (what rounding keeps back goes to the
// largest share). When the screen is too narrow for every
// column, columns are left out one at a time, the highest drop rank first
// (rank 0: never left out). The result is in the percentages ui::Table
// takes: column i gets floor(avail * p_i / 100) cells with
// p_i >= ceil(min_i * 100 / avail), so it holds its minimum, and the
// percentages add up to at most 100, so no column is pushed off the edge.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ui/text.hpp"

namespace kelvaro::app {

struct ColumnSpec {
    std::string_view header;
    std::uint16_t min_chars = 0;
    std::uint16_t share = 0;      // weight in the width left over
    std::uint16_t drop_rank = 0;  // 0: always shown; higher goes first
};

struct FittedColumns {
    std::vector<std::size_t> shown;             // indexes into the specs, in their order
    std::vector<std::uint16_t> widths_percent;  // one per shown column
};

// `inner_width`: the table's width inside its border; `spacing`: the blank
// cells between two columns.
FittedColumns fit_columns(std::span<const ColumnSpec> specs, std::uint16_t inner_width, std::uint16_t spacing = 1);

// The cells of the shown columns, in order (`cells` holds one per column description).
std::vector<ui::Line> shown_cells(std::vector<ui::Line> cells, const std::vector<std::size_t>& shown);

}  // namespace kelvaro::app
