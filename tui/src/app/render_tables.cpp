// The main area: the positions table above the orders table.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/render.hpp"
#include "app/render_bands.hpp"
#include "app/render_tables.hpp"
#include "app/render_text.hpp"
#include "ui/layout.hpp"

namespace kelvaro::app {
namespace {

using ui::Color;

const std::string& position_symbol(const model::Position& position) {
    static const std::string unknown = "?";
    if (position.symbol) return *position.symbol;
    if (position.positionKey && position.positionKey->positionCode) return *position.positionKey->positionCode;
    return unknown;
}

ui::Row position_row(const model::Position& position, const App& app, bool focused) {
    const std::string& symbol = position_symbol(position);
    const Color symbol_color = app.active_symbol == symbol ? Color::Cyan : Color::White;
    const double quantity = position.quantity.value_or(0.0);
    const bool closable = focused && quantity != 0.0;
    return ui::Row{.cells = row_cells(
                       ui::Line(symbol, ui::bold(ui::fg(symbol_color))),
                       ui::Line(one_decimal(quantity), ui::bold(ui::fg(quantity >= 0.0 ? Color::Green : Color::Red))),
                       ui::Line(fmt(position.cost), ui::fg(Color::White)),
                       ui::Line(fmt(position.costBasis), ui::fg(Color::White)),
                       ui::Line(closable ? "x:close" : "", ui::fg(Color::Gray)))};
}

void render_positions(ui::Buffer& buffer, ui::Rect area, App& app) {
    const bool focused = app.focus == Focus::Positions;
    const std::vector<model::Position>& positions = app.state.positions;
    const std::string title = table_title("Positions", positions.size(), focused, app);
    ui::Table table = table_frame({"Symbol", "Qty", "Cost", "Cost Basis", ""}, title, focused);
    table.widths_percent = {28, 15, 20, 22, 15};
    const RowWindow window = rows_to_build(app.positions_table, positions.size(), area);
    table.rows.resize(positions.size());
    for (std::size_t i = window.begin; i < window.end; ++i) table.rows[i] = position_row(positions[i], app, focused);
    table.render(buffer, area, app.positions_table);
}

}  // namespace

std::string table_title(std::string_view name, std::size_t rows, bool focused, const App& app) {
    // The last picture of a link that is not live stays on screen, marked.
    const std::string_view not_live = app.connected() && !app.link.live() ? " — not live" : "";
    return fmt::format(" {} ({}){}{} ", name, rows, not_live, focused ? " — Tab:switch" : "");
}

ui::Table table_frame(std::initializer_list<std::string_view> headers, std::string title, bool focused) {
    ui::Table table;
    for (const std::string_view header : headers) table.header.cells.emplace_back(std::string(header));
    table.header.style = ui::bold(ui::fg(Color::Yellow));
    table.block = ui::Block{.border_style = ui::fg(focused ? Color::Cyan : Color::Gray), .title = std::move(title)};
    table.highlight_style = ui::bold(ui::on(Color::White, Color::Blue));
    return table;
}

RowWindow rows_to_build(const ui::TableState& state, std::size_t row_count, ui::Rect table_area) {
    // The table shows fewer rows than its area is high, and to keep the
    // selection visible it scrolls at most that far before the offset or the
    // selection, and shows at most that many rows after them; a margin of the
    // area's height on either side covers every case.
    const std::size_t margin = table_area.height;
    std::size_t low = std::min(state.offset, row_count);
    std::size_t high = low;
    if (state.selected) {
        low = std::min(low, *state.selected);
        high = std::max(high, *state.selected);
    }
    return RowWindow{.begin = low > margin ? low - margin : 0, .end = std::min(row_count, high + margin)};
}

void render_tables(ui::Buffer& buffer, ui::Rect area, App& app) {
    const std::array parts{ui::Constraint::percentage(40), ui::Constraint::percentage(60)};
    const std::vector<ui::Rect> rects = ui::split_vertical(area, parts);
    render_positions(buffer, rects[0], app);
    render_orders_table(buffer, rects[1], app);
}

}  // namespace kelvaro::app
