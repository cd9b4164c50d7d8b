// The popups drawn over the screen: their frame, and the popup of each mode.
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/draw/render_bands.hpp"
#include "app/draw/render_text.hpp"
#include "app/market/symbol_entry.hpp"
#include "app/panels/depth_ladder_view.hpp"
#include "app/panels/time_sales_view.hpp"
#include "app/popups/account_picker.hpp"
#include "app/popups/message_log_view.hpp"
#include "app/popups/short_locates.hpp"
#include "app/screen/render.hpp"

namespace kelvaro::app {
namespace {

using ui::Color;

// The start of a span of `wanted` cells centred in [start, start + available),
// or `start` when it does not fit.
std::uint16_t centred_start(std::uint16_t start, std::uint16_t available, std::uint16_t wanted) {
    // Too wide a span starts at the area's edge; popup_rect then cuts it to the area. Example:
    // start 0, available 100, wanted 86 gives 0 + 14 / 2 = 7.
    if (available < wanted) return start;
    return static_cast<std::uint16_t>(start + (available - wanted) / 2);
}

void render_order_entry_popup(ui::Buffer& buffer, ui::Rect area, const App& app) {
    // Keeps two columns free on each side, and gives 0 on an area narrower than 4. Example: width
    // 120 gives room 116, capped to 86.
    const std::uint16_t room = area.width >= 4 ? static_cast<std::uint16_t>(area.width - 4) : 0;
    const ui::Rect rect = popup_rect(std::min<std::uint16_t>(room, 86), 8, area);
    render_order_entry(buffer, popup_frame(buffer, rect, " Order Entry "), app);
}

void render_config_editor_popup(ui::Buffer& buffer, ui::Rect area, const App& app) {
    // Unlike order entry this popup keeps no side margin: it can be as wide as the area, up to 66.
    const ui::Rect rect = popup_rect(std::min<std::uint16_t>(area.width, 66), 16, area);
    render_config_editor(buffer, popup_frame(buffer, rect, " Configuration "), app);
}

}  // namespace

// Centred in the area and clamped to it; a popup larger than the area starts at the area's corner
// and fills it.
ui::Rect popup_rect(std::uint16_t width, std::uint16_t height, ui::Rect area) {
    return ui::Rect{
        .x = centred_start(area.x, area.width, width),
        .y = centred_start(area.y, area.height, height),
        .width = std::min(width, area.width),
        .height = std::min(height, area.height),
    };
}

ui::Rect popup_frame(ui::Buffer& buffer, ui::Rect area, std::string title) {
    // Blanks the cells first so the tables beneath do not show through the popup's empty cells.
    ui::Clear{}.render(buffer, area);
    ui::Block{.border_style = ui::fg(Color::Cyan), .title = std::move(title)}.render(buffer, area);
    // The popup's content is drawn inside the border, in this rectangle.
    return ui::Block::inner(area);
}

void render_popup(ui::Buffer& buffer, ui::Rect area, const App& app) {
    // Normal mode draws no popup; every other mode draws exactly one.
    switch (app.mode) {
        case Mode::Normal: return;
        case Mode::OrderEntry: return render_order_entry_popup(buffer, area, app);
        case Mode::ConfigEditor: return render_config_editor_popup(buffer, area, app);
        case Mode::AccountPicker: return render_account_picker(buffer, area, app);
        case Mode::MessageLog: return render_message_log(buffer, area, app);
        case Mode::DepthLadder: return render_depth_ladder_popup(buffer, area, app);
        case Mode::TimeSales: return render_time_sales_popup(buffer, area, app);
        case Mode::SymbolEntry: return render_symbol_entry(buffer, area, app);
        case Mode::ShortLocates: return render_short_locates(buffer, area, app);
    }
}

}  // namespace kelvaro::app
