// The whole screen: five bands top to bottom, then the popup of the mode.
#include "app/screen/render.hpp"

#include <array>

#include "app/app.hpp"
#include "app/draw/render_bands.hpp"
#include "app/panels/market_side_panel.hpp"
#include "app/panels/sparkline_view.hpp"
#include "ui/layout.hpp"

namespace kelvaro::app {

void render(ui::Buffer& buffer, ui::Rect area, App& app) {
    using ui::Constraint;
    // Header, metrics box, quote line, tables, status line.
    static constexpr std::array bands{
        Constraint{Constraint::Kind::Length, 1}, Constraint{Constraint::Kind::Length, 4},
        Constraint{Constraint::Kind::Length, 1}, Constraint{Constraint::Kind::Min, 6},
        Constraint{Constraint::Kind::Length, 1},
    };
    // Every frame starts blank, so nothing of an earlier frame survives in
    // cells that this one leaves untouched.
    buffer.reset(area);
    const std::vector<ui::Rect> rects = ui::split_vertical(area, bands);
    render_header(buffer, rects[0], app);
    render_metrics(buffer, rects[1], app);
    render_quote_line(buffer, rects[2], app);
    render_quote_sparkline(buffer, rects[2], app);
    // Wide screens show the depth ladder and the time & sales beside the tables.
    if (side_panel_fits(area.width)) {
        const SidePanelSplit split = split_side_panel(rects[3], area.width);
        render_tables(buffer, split.tables, app);
        render_market_side_panel(buffer, split.panel, app);
    } else {
        render_tables(buffer, rects[3], app);
    }
    render_status_line(buffer, rects[4], app);
    if (app.mode != Mode::Normal) render_popup(buffer, area, app);
}

void draw_line(ui::Buffer& buffer, ui::Rect area, ui::Line line) {
    ui::Paragraph paragraph;
    paragraph.lines.push_back(std::move(line));
    paragraph.render(buffer, area);
}

ui::Rect row_of(ui::Rect area, std::size_t index) {
    if (index >= area.height) return ui::Rect{.x = area.x, .y = area.y, .width = 0, .height = 0};
    return ui::Rect{.x = area.x, .y = static_cast<std::uint16_t>(area.y + index), .width = area.width, .height = 1};
}

}  // namespace kelvaro::app
