// The orders table: every order of the session, newest first, with the
// realized P&L of closing fills, the filled part of each order, its time in
// force and, where the screen has room, why an order was rejected.
#include <array>
#include <cmath>
#include <span>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/draw/render_bands.hpp"
#include "app/draw/render_text.hpp"
#include "app/draw/table_columns.hpp"
#include "app/orders/order_list.hpp"
#include "app/orders/quantity_text.hpp"
#include "app/screen/render.hpp"
#include "app/screen/render_tables.hpp"
#include "model/order_status.hpp"

namespace kelvaro::app {
namespace {

using ui::Color;

std::string text_or_unknown(const std::optional<std::string>& text) { return text ? *text : std::string("?"); }

std::string order_time(const model::Order& order) {
    const std::optional<std::string>& time = order.transactionTime ? order.transactionTime : order.issueTime;
    return time ? std::string(time_of_day(*time)) : std::string("--");
}

std::string pnl_text(std::optional<double> pnl) {
    if (!pnl) return {};
    return *pnl >= 0.0 ? "+" + two_decimals(*pnl) : two_decimals(*pnl);
}

std::optional<double> order_pnl(const model::Order& order, const PnlByKey& pnl_by_key) {
    const std::optional<std::string_view> key = order_key_view(order);
    if (!key) return std::nullopt;
    const auto found = pnl_by_key.find(*key);
    if (found == pnl_by_key.end()) return std::nullopt;
    return found->second;
}

// "40/100": the filled quantity of the total; "--" for a part not known.
// Without a filled quantity it is the total less the remaining one.
std::string filled_of_total(const model::Order& order) {
    std::optional<double> filled = order.filledQuantity;
    if (!filled && order.quantity && order.remainingQuantity)
        filled = std::abs(*order.quantity) - std::abs(*order.remainingQuantity);
    const std::string filled_text = filled ? compact_quantity(std::abs(*filled)) : "--";
    const std::string total_text = order.quantity ? compact_quantity(std::abs(*order.quantity)) : "--";
    return fmt::format("{}/{}", filled_text, total_text);
}

std::string time_in_force(const model::Order& order) {
    if (order.timeInForce && !order.timeInForce->empty()) return *order.timeInForce;
    if (order.tif && !order.tif->empty()) return *order.tif;
    return "--";
}

std::string reject_reason(const model::Order& order) {
    if (order.status != "REJECTED") return {};
    return order.rejectReason.value_or("");
}

// The columns; a narrow screen leaves out the Reason (the status line shows
// it for the selected order), the hint, TIF, Time and Type, in that order.
constexpr std::array<ColumnSpec, 13> kOrderColumns{{
    {.header = "Symbol", .min_chars = 6, .share = 3, .drop_rank = 0},
    {.header = "Side", .min_chars = 4, .share = 1, .drop_rank = 0},
    {.header = "Type", .min_chars = 6, .share = 1, .drop_rank = 5},
    {.header = "Qty", .min_chars = 6, .share = 2, .drop_rank = 0},
    {.header = "Limit", .min_chars = 7, .share = 2, .drop_rank = 0},
    {.header = "Fill", .min_chars = 7, .share = 2, .drop_rank = 3},
    {.header = "P&L", .min_chars = 8, .share = 2, .drop_rank = 4},
    {.header = "Status", .min_chars = 9, .share = 2, .drop_rank = 0, .never_cut = true},
    {.header = "Time", .min_chars = 8, .share = 1, .drop_rank = 6},
    {.header = "Filled", .min_chars = 7, .share = 2, .drop_rank = 2},
    {.header = "TIF", .min_chars = 3, .share = 1, .drop_rank = 7},
    {.header = "Reason", .min_chars = 12, .share = 16, .drop_rank = 9},
    {.header = "", .min_chars = 8, .share = 0, .drop_rank = 8},
}};

// The texts of one row, column by column (the hint column excluded).
struct OrderTexts {
    std::string symbol, side, type, qty, limit, fill, pnl, status, time, filled, tif, reason;
};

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
        .filled = filled_of_total(order),
        .tif = time_in_force(order),
        .reason = reject_reason(order),
    };
}

// The looks of a row that is not final: its texts and its status.
struct OpenRowLook {
    ui::Style text;
    ui::Style status;
};

// A working order: white texts and a cyan status. An order whose outcome is
// unknown (its end not learned) must not pass for one: yellow texts and a
// black-on-yellow status, so the trader checks it.
OpenRowLook open_row_look(const std::string& status) {
    if (status == model::kOrderStatusUnknown)
        return {.text = ui::fg(Color::Yellow), .status = ui::bold(ui::on(Color::Black, Color::Yellow))};
    return {.text = ui::fg(Color::White), .status = ui::fg(Color::Cyan)};
}

// An order not final: coloured cells, and the cancel hint while the table has the focus.
ui::Row working_row(OrderTexts texts, bool focused) {
    const OpenRowLook look = open_row_look(texts.status);
    const Color side_color = texts.side == "BUY" ? Color::Green : Color::Red;
    return ui::Row{.cells = row_cells(
                       ui::Line(std::move(texts.symbol), look.text),
                       ui::Line(std::move(texts.side), ui::bold(ui::fg(side_color))),
                       ui::Line(std::move(texts.type), look.text),
                       ui::Line(std::move(texts.qty), look.text),
                       ui::Line(std::move(texts.limit), look.text),
                       ui::Line(std::move(texts.fill), look.text),
                       ui::Line(std::move(texts.pnl)),
                       ui::Line(std::move(texts.status), look.status),
                       ui::Line(std::move(texts.time), look.text),
                       ui::Line(std::move(texts.filled), look.text),
                       ui::Line(std::move(texts.tif), look.text),
                       ui::Line(std::move(texts.reason), look.text),
                       ui::Line(focused ? "x:cancel" : "", ui::fg(Color::Gray)))};
}

// A rejection's reason stands out in red on its grey row.
ui::Style reason_style(const std::string& status) { return status == "REJECTED" ? ui::fg(Color::Red) : ui::Style{}; }

// A final order: the whole row grey, only the P&L (and a rejection's reason) coloured.
ui::Row final_row(OrderTexts texts, std::optional<double> pnl) {
    const ui::Style reason = reason_style(texts.status);
    const Color pnl_color = !pnl ? Color::Gray : *pnl >= 0.0 ? Color::Green : Color::Red;
    return ui::Row{.cells = row_cells(ui::Line(std::move(texts.symbol)), ui::Line(std::move(texts.side)),
                                      ui::Line(std::move(texts.type)), ui::Line(std::move(texts.qty)),
                                      ui::Line(std::move(texts.limit)), ui::Line(std::move(texts.fill)),
                                      ui::Line(std::move(texts.pnl), ui::fg(pnl_color)),
                                      ui::Line(std::move(texts.status)), ui::Line(std::move(texts.time)),
                                      ui::Line(std::move(texts.filled)), ui::Line(std::move(texts.tif)),
                                      ui::Line(std::move(texts.reason), reason), ui::Line("")),
                   .style = ui::fg(Color::Gray)};
}

// A row with a cell for every column description.
ui::Row order_row(const model::Order& order, const PnlByKey& pnl_by_key, bool focused) {
    const std::optional<double> pnl = order_pnl(order, pnl_by_key);
    return is_final_status(order.status) ? final_row(order_texts(order, pnl), pnl)
                                         : working_row(order_texts(order, pnl), focused);
}

}  // namespace

void render_orders_table(ui::Buffer& buffer, ui::Rect area, App& app) {
    const bool focused = app.focus == Focus::Orders;
    const OrderRefs& newest = app.session_orders.newest_first();
    const PnlByKey& pnl_by_key = app.session_orders.realized_pnl();

    const std::string title = table_title("Orders", newest.size(), focused, app);
    ui::Table table = table_frame({}, title, focused);
    const RowWindow window = rows_to_build(app.orders_table, newest.size(), area);
    table.rows.resize(newest.size());
    for (std::size_t i = window.begin; i < window.end; ++i) table.rows[i] = order_row(*newest[i], pnl_by_key, focused);
    // The columns fit the values of the rows drawn.
    const std::span<const ui::Row> drawn(table.rows.data() + window.begin, window.end - window.begin);
    const FittedColumns columns =
        fit_columns(kOrderColumns, inner_table_width(area), widest_cells(drawn, kOrderColumns.size()));
    for (const std::size_t index : columns.shown) table.header.cells.emplace_back(std::string(kOrderColumns[index].header));
    table.widths_percent = columns.widths_percent;
    for (std::size_t i = window.begin; i < window.end; ++i)
        table.rows[i].cells = shown_cells(std::move(table.rows[i].cells), columns.shown);
    table.render(buffer, area, app.orders_table);
}

}  // namespace kelvaro::app
