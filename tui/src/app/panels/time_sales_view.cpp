/*
 * Draws the active symbol's time & sales from its PrintHistory, in a box in the side panel or in a
 * popup. Both go through draw_tape, which writes a bold header row and then as many prints as fit,
 * newest first. print_line formats each print, with price and size right-aligned and the colour
 * set by the print's side against the quote. The popup keeps its last inner row for key help; the
 * panel uses every row for prints. Titles come from market_panel_title with the print count added.
 */
#include "app/panels/time_sales_view.hpp"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/draw/render_bands.hpp"
#include "app/draw/render_text.hpp"
#include "app/market/market_feeds.hpp"
#include "app/market/market_text.hpp"
#include "app/panels/market_side_panel.hpp"
#include "model/print_history.hpp"

namespace kelvaro::app {
namespace {

using ui::Color;

// Column widths of a row: " time price size  exchange".
constexpr std::size_t kTimeWidth = 12;
constexpr std::size_t kPrintPriceWidth = 9;
constexpr std::size_t kPrintSizeWidth = 7;
// The popup is at most 56 columns wide, however wide the screen.
constexpr std::uint16_t kTapePopupWidest = 56;

// Pads on the left by characters, not bytes. Text already at or over the width comes back whole,
// so a long value widens its row rather than being cut.
std::string right_in(std::string_view text, std::size_t width) {
    const std::size_t count = char_count(text);
    return count >= width ? std::string(text) : std::string(width - count, ' ') + std::string(text);
}

// Prints between bid and ask, or of unknown side, stay white; the return after the switch covers a
// value outside the listed cases.
Color print_color(model::PrintSide side) {
    switch (side) {
        case model::PrintSide::AtOrAboveAsk: return Color::Green;
        case model::PrintSide::AtOrBelowBid: return Color::Red;
        case model::PrintSide::Between:
        case model::PrintSide::Unknown: return Color::White;
    }
    return Color::White;
}

// Null without an active symbol or a history for it; an empty history is still returned, and
// draw_tape treats it as having no prints.
const model::PrintHistory* active_prints(const App& app) {
    if (!app.active_symbol) return nullptr;
    const auto found = app.state.prints.find(*app.active_symbol);
    return found == app.state.prints.end() ? nullptr : &found->second;
}

std::string tape_title(const App& app) {
    const model::PrintHistory* prints = active_prints(app);
    // A missing history shows as "(0)".
    return market_panel_title("Time & Sales", app, fmt::format(" ({})", prints == nullptr ? 0 : prints->size()));
}

std::string no_prints_text(const App& app) {
    if (!app.active_symbol) return kNoActiveSymbolText;
    if (trades_unavailable(app, *app.active_symbol)) return "  no time & sales for this broker";
    return "  no prints yet";
}

// The header and the prints inside `inner`, leaving `bottom_rows` rows free.
void draw_tape(ui::Buffer& buffer, ui::Rect inner, const App& app, std::uint16_t bottom_rows) {
    if (inner.empty()) return;
    const std::string header = fmt::format(" {} {} {}  Exch", pad_right("Time", kTimeWidth),
                                           right_in("Price", kPrintPriceWidth), right_in("Size", kPrintSizeWidth));
    draw_line(buffer, row_of(inner, 0), ui::Line(header, ui::bold(ui::fg(Color::Yellow))));
    const model::PrintHistory* prints = active_prints(app);
    if (prints == nullptr || prints->empty()) {
        draw_line(buffer, row_of(inner, 1), ui::Line(no_prints_text(app), ui::fg(Color::Gray)));
        return;
    }
    // Print rows are the inner height minus the header and bottom_rows, held at zero. E.g. a popup
    // inner of 20 rows with bottom_rows 1 shows up to 18 prints.
    const std::size_t rows = inner.height > bottom_rows + 1U ? inner.height - bottom_rows - 1U : 0U;
    const std::size_t shown = std::min(rows, prints->size());
    // Prints start below the header; newest(0) is the newest print.
    for (std::size_t i = 0; i < shown; ++i) draw_line(buffer, row_of(inner, 1 + i), print_line(prints->newest(i)));
}

}  // namespace

ui::Line print_line(const model::Print& print) {
    return ui::Line(fmt::format(" {} {} {}  {}", print_time_text(print.time),
                                right_in(market_price_text(print.price), kPrintPriceWidth),
                                right_in(print_size_text(print.size), kPrintSizeWidth), print.exchange),
                    ui::fg(print_color(print.side)));
}

void render_time_sales_panel(ui::Buffer& buffer, ui::Rect area, const App& app) {
    ui::Block{.border_style = ui::fg(Color::Gray), .title = tape_title(app)}.render(buffer, area);
    draw_tape(buffer, ui::Block::inner(area), app, 0);
}

void render_time_sales_popup(ui::Buffer& buffer, ui::Rect area, const App& app) {
    // Four columns and two rows less than the screen when it has them; a smaller screen uses the
    // whole area.
    const std::uint16_t room = area.width >= 4 ? static_cast<std::uint16_t>(area.width - 4) : area.width;
    const std::uint16_t tall = area.height >= 2 ? static_cast<std::uint16_t>(area.height - 2) : area.height;
    const ui::Rect rect = popup_rect(std::min(room, kTapePopupWidest), tall, area);
    const ui::Rect inner = popup_frame(buffer, rect, tape_title(app));
    if (inner.empty()) return;
    // bottom_rows 1 keeps the last inner row free for the help line drawn next.
    draw_tape(buffer, inner, app, 1);
    draw_line(buffer, row_of(inner, inner.height - 1U),
              ui::Line(" t/Esc:close  o:depth  ↑↓:symbol", ui::fg(Color::Gray)));
}

}  // namespace kelvaro::app
