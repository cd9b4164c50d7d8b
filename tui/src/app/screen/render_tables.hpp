#pragma once
// What the positions and orders tables share.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/buffer.hpp"
#include "ui/rect.hpp"
#include "ui/widgets.hpp"

namespace kelvaro::app {

struct App;

// A table with a yellow bold header row, a bordered block titled `title`
// (cyan border when `focused`, grey otherwise) and white-on-blue bold selection.
ui::Table table_frame(std::initializer_list<std::string_view> headers, std::string title, bool focused);
// The width inside a table's border.
std::uint16_t inner_table_width(ui::Rect area);
// " Orders (3) — Tab:switch ": the name and row count, " — not live" while the
// link is not live, and the focus hint on the focused table.
std::string table_title(std::string_view name, std::size_t rows, bool focused, const App& app);

// The cells of one row, moved in (a braced list would copy every line).
template <class... Lines>
std::vector<ui::Line> row_cells(Lines&&... lines) {
    std::vector<ui::Line> cells;
    cells.reserve(sizeof...(Lines));
    (cells.push_back(std::forward<Lines>(lines)), ...);
    return cells;
}

void render_orders_table(ui::Buffer& buffer, ui::Rect area, App& app);

}  // namespace kelvaro::app
