// The orders table: every order of the session, newest first, with the
// realized P&L of closing fills.
#include <cmath>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/render.hpp"
#include "app/render_bands.hpp"
#include "app/render_tables.hpp"
#include "app/render_text.hpp"
#include "app/order_list.hpp"

namespace kelvaro::app {
namespace {

using ui::Color;

// A missing text field shows as "?".
std::string text_or_unknown(const std::optional<std::string>& text) { return text ? *text : std::string("?"); }

// The transaction time wins over the issue time; with neither the cell shows "--".
std::string order_time(const model::Order& order) {
    const std::optional<std::string>& time = order.transactionTime ? order.transactionTime : order.issueTime;
    return time ? std::string(time_of_day(*time)) : std::string("--");
}

// Zero and gains get a "+", e.g. 3.5 gives "+3.50" and -2 gives "-2.00"; an order without realized
// P&L gets an empty cell.
std::string pnl_text(std::optional<double> pnl) {
    if (!pnl) return {};
    return *pnl >= 0.0 ? "+" + two_decimals(*pnl) : two_decimals(*pnl);
}

// An order without a key, or whose key has no entry in the map, has no realized P&L and shows a
// blank P&L cell.
std::optional<double> order_pnl(const model::Order& order, const PnlByKey& pnl_by_key) {
    const std::optional<std::string_view> key = order_key_view(order);
    if (!key) return std::nullopt;
    const auto found = pnl_by_key.find(*key);
    if (found == pnl_by_key.end()) return std::nullopt;
    return found->second;
}

// The texts of one row, column by column (the hint column excluded).
struct OrderTexts {
    // Built once per row and then moved into the cells, so the strings are not copied twice.
    std::string symbol, side, type, qty, limit, fill, pnl, status, time;
};

// The quantity is shown without its sign and a missing one as zero; the side column carries the
// direction.
OrderTexts order_texts(const model::Order& order, std::optional<double> pnl) {
    return OrderTexts{
        .symbol = text_or_unknown(order.instrument),
        .side = text_or_unknown(order.side),
        .type = text_or_unknown(order.type),
        .qty = one_decimal(std::abs(order.quantity.value_or(0.0))),
        .limit = fmt(order.limitPrice),
        .fill = fmt(order.averagePrice),
        .pnl = pnl_text(pnl),
        .status = text_or_unknown(order.status),
        .time = order_time(order),
    };
}

// A working order: coloured cells, and the cancel hint while the table has the focus.
ui::Row working_row(OrderTexts texts, bool focused) {
    const ui::Style white = ui::fg(Color::White);
    // Any side other than exactly "BUY", including "?", is shown red.
    const Color side_color = texts.side == "BUY" ? Color::Green : Color::Red;
    return ui::Row{.cells = row_cells(
                       ui::Line(std::move(texts.symbol), white),
                       ui::Line(std::move(texts.side), ui::bold(ui::fg(side_color))),
                       ui::Line(std::move(texts.type), white),
                       ui::Line(std::move(texts.qty), white),
                       ui::Line(std::move(texts.limit), white),
                       ui::Line(std::move(texts.fill), white),
                       ui::Line(std::move(texts.pnl)),
                       ui::Line(std::move(texts.status), ui::fg(Color::Cyan)),
                       ui::Line(std::move(texts.time), white),
                       ui::Line(focused ? "x:cancel" : "", ui::fg(Color::Gray)))};
}

// A final order: the whole row grey, only the P&L coloured by its sign.
ui::Row final_row(OrderTexts texts, std::optional<double> pnl) {
    // Grey when there is no P&L, else green for zero or a gain and red for a loss, the one
    // coloured cell of a final row.
    const Color pnl_color = !pnl ? Color::Gray : *pnl >= 0.0 ? Color::Green : Color::Red;
    return ui::Row{.cells = row_cells(ui::Line(std::move(texts.symbol)), ui::Line(std::move(texts.side)),
                                      ui::Line(std::move(texts.type)), ui::Line(std::move(texts.qty)),
                                      ui::Line(std::move(texts.limit)), ui::Line(std::move(texts.fill)),
                                      ui::Line(std::move(texts.pnl), ui::fg(pnl_color)),
                                      ui::Line(std::move(texts.status)), ui::Line(std::move(texts.time)),
                                      ui::Line("")),
                   .style = ui::fg(Color::Gray)};
}

ui::Row order_row(const model::Order& order, const PnlByKey& pnl_by_key, bool focused) {
    const std::optional<double> pnl = order_pnl(order, pnl_by_key);
    // Whether a row is final or working depends only on the status text, as is_final_status
    // matches it.
    if (is_final_status(order.status)) return final_row(order_texts(order, pnl), pnl);
    return working_row(order_texts(order, pnl), focused);
}

}  // namespace

void render_orders_table(ui::Buffer& buffer, ui::Rect area, App& app) {
    const bool focused = app.focus == Focus::Orders;
    const OrderRefs newest = orders_newest_first(app.session_orders);
    // Realized P&L is worked out first in, first out, so it needs the orders oldest first, while
    // the rows stay newest first.
    const PnlByKey pnl_by_key = realized_pnl_by_key(oldest_first(newest));

    const std::string title = table_title("Orders", newest.size(), focused, app);
    ui::Table table =
        table_frame({"Symbol", "Side", "Type", "Qty", "Limit", "Fill", "P&L", "Status", "Time", ""}, title, focused);
    // The widths add up to 90 %: the rest of the width stays empty.
    table.widths_percent = {10, 7, 7, 7, 8, 8, 9, 12, 12, 10};
    // Only the rows near the table's offset and selection are built; the rest stay default,
    // keeping a frame's cost bounded on long lists.
    const RowWindow window = rows_to_build(app.orders_table, newest.size(), area);
    // The table still gets one row per order, so its scrolling and selection see the full count.
    table.rows.resize(newest.size());
    for (std::size_t i = window.begin; i < window.end; ++i) table.rows[i] = order_row(*newest[i], pnl_by_key, focused);
    // Rendering may move app.orders_table's offset to keep the selection in view.
    table.render(buffer, area, app.orders_table);
}

}  // namespace kelvaro::app
