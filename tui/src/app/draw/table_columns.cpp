#include "app/draw/table_columns.hpp"

#include <algorithm>
#include <numeric>
#include <optional>
#include <string>

namespace kelvaro::app {
namespace {

// The cells left for the columns once the gaps between them are taken.
std::uint32_t cells_for_columns(std::size_t columns, std::uint16_t inner_width, std::uint16_t spacing) {
    const std::uint64_t gaps = columns > 0 ? std::uint64_t{spacing} * (columns - 1) : 0;
    return inner_width > gaps ? static_cast<std::uint32_t>(inner_width - gaps) : 0;
}

// The smallest percentage of `avail` cells that still gives `chars` cells.
std::uint32_t least_percent(std::uint16_t chars, std::uint32_t avail) {
    return (std::uint32_t{chars} * 100 + avail - 1) / avail;
}

// The width a column needs at least: its minimum, or for a column never cut
// its widest value when that is wider.
std::uint16_t needed_chars(const ColumnSpec& column, std::span<const std::uint16_t> widest, std::size_t index) {
    if (!column.never_cut || index >= widest.size()) return column.min_chars;
    return std::max(column.min_chars, widest[index]);
}

// The width a column's values and header want.
std::uint16_t wanted_chars(const ColumnSpec& column, std::span<const std::uint16_t> widest, std::size_t index) {
    const auto header = static_cast<std::uint16_t>(ui::Line(std::string(column.header)).width());
    const std::uint16_t values = index < widest.size() ? widest[index] : 0;
    return std::max({column.min_chars, header, values});
}

std::vector<std::uint32_t> least_percents(std::span<const ColumnSpec> specs, std::span<const std::uint16_t> widest,
                                          const std::vector<std::size_t>& shown, std::uint32_t avail) {
    std::vector<std::uint32_t> percents;
    percents.reserve(shown.size());
    for (const std::size_t index : shown) percents.push_back(least_percent(needed_chars(specs[index], widest, index), avail));
    return percents;
}

// Widens the shown columns towards the width their values want, out of
// `spare` percent, the columns never left out first (then by drop rank, left
// to right among equals); returns what is left of `spare`.
std::uint32_t widen_to_values(std::span<const ColumnSpec> specs, std::span<const std::uint16_t> widest,
                              const std::vector<std::size_t>& shown, std::uint32_t avail,
                              std::vector<std::uint32_t>& percents, std::uint32_t spare) {
    std::vector<std::size_t> order(shown.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::stable_sort(order, {}, [&](std::size_t position) { return specs[shown[position]].drop_rank; });
    for (const std::size_t position : order) {
        const std::size_t index = shown[position];
        const std::uint32_t wanted = least_percent(wanted_chars(specs[index], widest, index), avail);
        if (wanted <= percents[position]) continue;
        const std::uint32_t extra = std::min(wanted - percents[position], spare);
        percents[position] += extra;
        spare -= extra;
    }
    return spare;
}

// The shown column to leave out next: the highest drop rank, the rightmost
// among equals; none when every column left has rank 0.
std::optional<std::size_t> next_to_drop(std::span<const ColumnSpec> specs, const std::vector<std::size_t>& shown) {
    std::optional<std::size_t> chosen;
    for (std::size_t position = 0; position < shown.size(); ++position) {
        const std::uint16_t rank = specs[shown[position]].drop_rank;
        if (rank > 0 && (!chosen || rank >= specs[shown[*chosen]].drop_rank)) chosen = position;
    }
    return chosen;
}

}  // namespace

FittedColumns fit_columns(std::span<const ColumnSpec> specs, std::uint16_t inner_width,
                          std::span<const std::uint16_t> widest, std::uint16_t spacing) {
    std::vector<std::size_t> shown(specs.size());
    std::iota(shown.begin(), shown.end(), std::size_t{0});
    std::vector<std::uint32_t> percents;
    std::uint32_t avail = 0;
    for (;;) {
        avail = cells_for_columns(shown.size(), inner_width, spacing);
        percents = avail > 0 ? least_percents(specs, widest, shown, avail) : std::vector<std::uint32_t>(shown.size(), 0);
        const std::uint32_t total = std::accumulate(percents.begin(), percents.end(), std::uint32_t{0});
        if (avail > 0 && total <= 100) break;
        const std::optional<std::size_t> drop = next_to_drop(specs, shown);
        if (!drop) break;  // what must stay is cut at the right edge
        shown.erase(shown.begin() + static_cast<std::ptrdiff_t>(*drop));
    }

    const std::uint32_t used = std::accumulate(percents.begin(), percents.end(), std::uint32_t{0});
    std::uint32_t spare = used < 100 ? 100 - used : 0;
    if (avail > 0) spare = widen_to_values(specs, widest, shown, avail, percents, spare);
    std::uint32_t shares = 0;
    for (const std::size_t index : shown) shares += specs[index].share;
    std::uint32_t handed_out = 0;
    std::optional<std::size_t> widest_share;
    for (std::size_t position = 0; position < shown.size(); ++position) {
        const std::uint16_t share = specs[shown[position]].share;
        const std::uint32_t extra = shares > 0 ? spare * share / shares : 0;
        percents[position] += extra;
        handed_out += extra;
        if (share > 0 && (!widest_share || share > specs[shown[*widest_share]].share)) widest_share = position;
    }
    // What the rounding kept back goes to the column with the largest share.
    if (widest_share) percents[*widest_share] += spare - handed_out;

    FittedColumns fitted{.shown = shown, .widths_percent = {}};
    fitted.widths_percent.reserve(shown.size());
    for (const std::uint32_t percent : percents)
        fitted.widths_percent.push_back(static_cast<std::uint16_t>(std::min<std::uint32_t>(percent, 100)));
    return fitted;
}

std::vector<std::uint16_t> widest_cells(std::span<const ui::Row> rows, std::size_t columns) {
    std::vector<std::uint16_t> widest(columns, 0);
    for (const ui::Row& row : rows) {
        const std::size_t count = std::min(columns, row.cells.size());
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t width = std::min<std::size_t>(row.cells[i].width(), UINT16_MAX);
            widest[i] = std::max(widest[i], static_cast<std::uint16_t>(width));
        }
    }
    return widest;
}

std::vector<ui::Line> shown_cells(std::vector<ui::Line> cells, const std::vector<std::size_t>& shown) {
    std::vector<ui::Line> kept;
    kept.reserve(shown.size());
    for (const std::size_t index : shown) {
        if (index < cells.size()) kept.push_back(std::move(cells[index]));
    }
    return kept;
}

}  // namespace kelvaro::app
