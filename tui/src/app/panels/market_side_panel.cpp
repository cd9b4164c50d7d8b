/*
 * Decides where the market panels go and draws the side panel. split_side_panel cuts a panel of 30
 * % of the screen width, held between 46 and 64 columns and never wider than the band, off the
 * right of the tables band. render_market_side_panel stacks the depth ladder over the time & sales
 * inside that panel. market_panel_title builds the title text that both views share.
 */
#include "app/panels/market_side_panel.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/panels/depth_ladder_view.hpp"
#include "app/panels/time_sales_view.hpp"
#include "ui/layout.hpp"

namespace kelvaro::app {

bool side_panel_fits(std::uint16_t screen_width) { return screen_width >= kSidePanelMinWidth; }

SidePanelSplit split_side_panel(ui::Rect band, std::uint16_t screen_width) {
    // E.g. a 200-column screen wants 200*3/10 = 60; 140 columns give 42, raised to 46; 300 give
    // 90, lowered to 64. The product is taken in 32 bits so it cannot overflow.
    const auto wanted = static_cast<std::uint16_t>(
        std::clamp<std::uint32_t>(std::uint32_t{screen_width} * 3 / 10, kSidePanelNarrowest, kSidePanelWidest));
    // The min keeps the tables width from wrapping below zero when the band is narrower than the
    // wanted panel; the tables then get no columns.
    const std::uint16_t panel_width = std::min(wanted, band.width);
    SidePanelSplit split{.tables = band, .panel = band};
    split.tables.width = static_cast<std::uint16_t>(band.width - panel_width);
    split.panel.x = static_cast<std::uint16_t>(band.x + split.tables.width);
    split.panel.width = panel_width;
    return split;
}

void render_market_side_panel(ui::Buffer& buffer, ui::Rect panel, const App& app) {
    // The ladder takes what it needs for all its levels, at most 3/5 of the
    // height; the time & sales the rest.
    const auto ladder =
        static_cast<std::uint16_t>(std::min<std::uint32_t>(kLadderPanelFullHeight, panel.height * 3U / 5U));
    const std::array parts{ui::Constraint::length(ladder), ui::Constraint::min(0)};
    const std::vector<ui::Rect> rects = ui::split_vertical(panel, parts);
    render_depth_ladder_panel(buffer, rects[0], app);
    render_time_sales_panel(buffer, rects[1], app);
}

bool market_panels_on_screen(const App& app, std::uint16_t screen_width) {
    return app.mode == Mode::DepthLadder || app.mode == Mode::TimeSales || side_panel_fits(screen_width);
}

std::string market_panel_title(std::string_view name, const App& app, std::string_view after_symbol) {
    std::string title = fmt::format(" {}", name);
    if (app.active_symbol) {
        title += fmt::format(" {}{}", *app.active_symbol, after_symbol);
        const auto quote = app.state.quotes.find(*app.active_symbol);
        if (quote != app.state.quotes.end() && quote->second.delayed) title += " — delayed";
    }
    // The last picture of a feed that is not live stays on screen, marked.
    if (app.connected() && (!app.link.live() || !app.link.quotes_live)) title += " — not live";
    return title + " ";
}

}  // namespace kelvaro::app
