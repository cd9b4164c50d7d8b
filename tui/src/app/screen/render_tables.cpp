// The main area: the positions table above the orders table.
#include <algorithm>
#include <array>
#include <span>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/draw/render_bands.hpp"
#include "app/draw/render_text.hpp"
#include "app/draw/table_columns.hpp"
#include "app/orders/position_pnl.hpp"
#include "app/screen/render.hpp"
#include "app/screen/render_tables.hpp"
#include "model/price_tick.hpp"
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

// The positions table's columns: the quote's columns stay on every screen,
// the costs and the hint go first when the screen is narrow.
constexpr std::array<ColumnSpec, 7> kPositionColumns{{
    {.header = "Symbol", .min_chars = 6, .share = 3, .drop_rank = 0},
    {.header = "Qty", .min_chars = 8, .share = 2, .drop_rank = 0},
    {.header = "Cost", .min_chars = 9, .share = 2, .drop_rank = 3},
    {.header = "Cost Basis", .min_chars = 10, .share = 2, .drop_rank = 2},
    {.header = "Last", .min_chars = 8, .share = 2, .drop_rank = 0},
    {.header = "Open P&L", .min_chars = 9, .share = 2, .drop_rank = 0},
    {.header = "", .min_chars = 7, .share = 1, .drop_rank = 4},
}};

// The Last and Open P&L cells. Without a quote both say "--". A quote that
// is not live (the link or the market-data feed is down, or the broker sends
// delayed data) keeps its last price, greyed, and the P&L cell says why it
// shows no figure: the screen never passes an old valuation off as current.
std::pair<ui::Line, ui::Line> valuation_cells(const model::Position& position, const App& app) {
    const auto quote = position.symbol ? app.state.quotes.find(*position.symbol) : app.state.quotes.end();
    const std::optional<double> mark = quote != app.state.quotes.end() ? mark_price(quote->second) : std::nullopt;
    if (!mark) return {ui::Line("--", ui::fg(Color::DarkGray)), ui::Line("--", ui::fg(Color::DarkGray))};
    const double tick = model::tick_for(app.state.price_increment(*position.symbol), *mark);
    const std::string last = model::price_text(*mark, tick);
    if (!app.connected() || !app.link.live() || !app.link.quotes_live)
        return {ui::Line(last, ui::fg(Color::DarkGray)), ui::Line("stale", ui::bold(ui::fg(Color::Yellow)))};
    if (quote->second.delayed)
        return {ui::Line(last, ui::fg(Color::DarkGray)), ui::Line("delayed", ui::bold(ui::fg(Color::Magenta)))};
    const std::optional<double> pnl = unrealized_pnl(position, quote->second);
    if (!pnl) return {ui::Line(last, ui::fg(Color::White)), ui::Line("--", ui::fg(Color::DarkGray))};
    const std::string pnl_text = *pnl >= 0.0 ? "+" + two_decimals(*pnl) : two_decimals(*pnl);
    return {ui::Line(last, ui::fg(Color::White)), ui::Line(pnl_text, ui::fg(*pnl >= 0.0 ? Color::Green : Color::Red))};
}

// A row with a cell for every column description.
ui::Row position_row(const model::Position& position, const App& app, bool focused) {
    const std::string& symbol = position_symbol(position);
    const Color symbol_color = app.active_symbol == symbol ? Color::Cyan : Color::White;
    const double quantity = position.quantity.value_or(0.0);
    const bool closable = focused && quantity != 0.0;
    auto [last, pnl] = valuation_cells(position, app);
    return ui::Row{.cells = row_cells(ui::Line(symbol, ui::bold(ui::fg(symbol_color))),
                                      ui::Line(one_decimal(quantity),
                                               ui::bold(ui::fg(quantity >= 0.0 ? Color::Green : Color::Red))),
                                      ui::Line(fmt(position.cost), ui::fg(Color::White)),
                                      ui::Line(fmt(position.costBasis), ui::fg(Color::White)), std::move(last),
                                      std::move(pnl), ui::Line(closable ? "x:close" : "", ui::fg(Color::Gray)))};
}

void render_positions(ui::Buffer& buffer, ui::Rect area, App& app) {
    const bool focused = app.focus == Focus::Positions;
    const std::vector<model::Position>& positions = app.state.positions;
    const std::string title = table_title("Positions", positions.size(), focused, app);
    ui::Table table = table_frame({}, title, focused);
    const RowWindow window = rows_to_build(app.positions_table, positions.size(), area);
    table.rows.resize(positions.size());
    for (std::size_t i = window.begin; i < window.end; ++i) table.rows[i] = position_row(positions[i], app, focused);
    // The columns fit the values of the rows drawn.
    const std::span<const ui::Row> drawn(table.rows.data() + window.begin, window.end - window.begin);
    const FittedColumns columns =
        fit_columns(kPositionColumns, inner_table_width(area), widest_cells(drawn, kPositionColumns.size()));
    for (const std::size_t index : columns.shown) table.header.cells.emplace_back(std::string(kPositionColumns[index].header));
    table.widths_percent = columns.widths_percent;
    for (std::size_t i = window.begin; i < window.end; ++i)
        table.rows[i].cells = shown_cells(std::move(table.rows[i].cells), columns.shown);
    table.render(buffer, area, app.positions_table);
}

}  // namespace

std::uint16_t inner_table_width(ui::Rect area) {
    return area.width >= 2 ? static_cast<std::uint16_t>(area.width - 2) : std::uint16_t{0};
}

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
