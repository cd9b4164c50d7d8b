// Drawing the short locates popup: the symbol and what is known of it, the
// quantity, the last outcome, the broker's destinations, and the locates of
// the current account with their offers.
#include <algorithm>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/draw/render_bands.hpp"
#include "app/draw/render_text.hpp"
#include "app/market/instrument_facts.hpp"
#include "app/popups/short_locates.hpp"

namespace kelvaro::app {
namespace {

using ui::Color;

// The popup's preferred size in cells; render_short_locates caps it at four columns and two rows
// less than the screen, so a small screen still shows a margin around it.
constexpr std::uint16_t kLocatesWidth = 110;
constexpr std::uint16_t kLocatesHeight = 20;
// Inner rows above the list: symbol, quantity, message, destinations.
constexpr std::uint16_t kLocatesHeadRows = 4;

// Head row 0: a grey placeholder when the popup has no symbol, else the symbol in bold cyan
// followed by whatever instrument_facts knows of it. The two-space gap goes in only when there are
// facts, so a symbol with none gets no trailing blanks.
ui::Line locate_symbol_line(const App& app) {
    const std::string& symbol = app.locates_popup.symbol;
    if (symbol.empty()) return ui::Line("  no active symbol", ui::fg(Color::Gray));
    std::vector<ui::Span> spans{{"  ", {}}, {symbol, ui::bold(ui::fg(Color::Cyan))}};
    std::vector<ui::Span> facts = instrument_fact_spans(instrument_facts(app.state, symbol));
    if (!facts.empty()) spans.push_back({"  ", {}});
    spans.insert(spans.end(), facts.begin(), facts.end());
    return ui::Line(std::move(spans));
}

// The quantity exactly as typed, with "▌" appended as a cursor and the field drawn in inverted
// colours so it reads as an input; an empty quantity shows the cursor alone.
ui::Line quantity_line(const ShortLocatesPopup& popup) {
    return ui::Line(std::vector<ui::Span>{gray_span("  Quantity "),
                                          {popup.quantity + "▌", ui::bold(ui::on(Color::Black, Color::White))},
                                          gray_span(" shares")});
}

// Returns an empty Line when the broker lists no destinations, so head row 3 is drawn blank;
// otherwise e.g. {"A", "B"} gives "  Destinations A, B".
ui::Line destinations_line(const App& app) {
    const std::vector<std::string>& destinations = app.state.short_locate_destinations;
    if (destinations.empty()) return {};
    return ui::Line(std::vector<ui::Span>{gray_span("  Destinations "),
                                          {fmt::format("{}", fmt::join(destinations, ", ")), ui::fg(Color::White)}});
}

// Colour of the State cell; Pending, and any value the switch does not name, falls through to
// white.
Color state_colour(model::ShortLocateStatus status) {
    switch (status) {
    case model::ShortLocateStatus::Quoted: return Color::Yellow;
    case model::ShortLocateStatus::Accepted: return Color::Green;
    case model::ShortLocateStatus::Failed: return Color::Red;
    case model::ShortLocateStatus::Declined:
    case model::ShortLocateStatus::Expired: return Color::DarkGray;
    case model::ShortLocateStatus::Pending: break;
    }
    return Color::White;
}

// Id, symbol, quantity, state, then the offer where there is one: rate per
// share and total cost, offered quantity, expiry time; the destination.
ui::Row locate_row(const model::ShortLocateRequest& locate) {
    // Every row gets exactly eight cells, one per header of render_locate_list: four fixed cells,
    // three offer cells (empty without a quote), then the destination.
    const auto white = [](std::string text) { return ui::Line(std::move(text), ui::fg(Color::White)); };
    ui::Row row{.cells = {white(locate.id), ui::Line(locate.symbol, ui::bold(ui::fg(Color::Cyan))),
                          white(fmt::format("{}", locate.quantity)),
                          ui::Line(std::string(model::display_name(locate.status)),
                                   ui::bold(ui::fg(state_colour(locate.status))))}};
    if (locate.quote) {
        const model::ShortLocateQuote& offer = *locate.quote;
        // E.g. a rate of 0.0125 and a total cost of 12.5 give "0.0125/sh 12.50": four decimals per
        // share, two for the total.
        row.cells.push_back(white(fmt::format("{:.4f}/sh {}", offer.rate_per_share, two_decimals(offer.total_cost))));
        row.cells.push_back(white(fmt::format("{}", offer.quantity)));
        row.cells.push_back(white(std::string(time_of_day(offer.expires_at))));
    } else {
        // Three empty cells keep the destination in the eighth column, under "Dest".
        row.cells.insert(row.cells.end(), 3, ui::Line());
    }
    row.cells.push_back(white(locate.destination));
    return row;
}

void render_locate_list(ui::Buffer& buffer, ui::Rect area, const App& app) {
    // Pointers into the App's state, valid only while this frame draws; the order they come in is
    // the order of the rows.
    const std::vector<const model::ShortLocateRequest*> locates = current_account_locates(app);
    if (locates.empty()) {
        draw_line(buffer, row_of(area, 0), ui::Line("no locates for this account yet", ui::fg(Color::Gray)));
        return;
    }
    ui::Table table;
    for (const char* title : {"Id", "Symbol", "Qty", "State", "Offer", "Offered", "Expires", "Dest"})
        table.header.cells.emplace_back(title, ui::fg(Color::Gray));
    table.widths_percent = {8, 10, 8, 13, 22, 11, 13, 15};
    table.highlight_style = ui::bold(ui::on(Color::Black, Color::Cyan));
    ui::TableState state;
    for (std::size_t i = 0; i < locates.size(); ++i) {
        table.rows.push_back(locate_row(*locates[i]));
        // The selection is matched by id, not by position, so it stays on the same locate when the
        // list grows; an id that is no longer listed leaves the table without a selection.
        if (locates[i]->id == app.locates_popup.selected_id) state.selected = i;
    }
    // Without a selection the newest locates (the list's end) are in view.
    if (!state.selected) state.offset = locates.size();
    table.render(buffer, area, state);
}

}  // namespace

void render_short_locates(ui::Buffer& buffer, ui::Rect area, const App& app) {
    // The margins are subtracted only when the area is large enough, so a tiny area is used whole
    // instead of the unsigned subtraction wrapping around.
    const std::uint16_t room = area.width >= 4 ? static_cast<std::uint16_t>(area.width - 4) : area.width;
    const std::uint16_t tall = area.height >= 2 ? static_cast<std::uint16_t>(area.height - 2) : area.height;
    const ui::Rect inner = popup_frame(
        buffer, popup_rect(std::min(room, kLocatesWidth), std::min(tall, kLocatesHeight), area), " Short Locates ");
    // The frame left no room inside its border: nothing more is drawn.
    if (inner.empty()) return;
    const ShortLocatesPopup& popup = app.locates_popup;
    draw_line(buffer, row_of(inner, 0), locate_symbol_line(app));
    draw_line(buffer, row_of(inner, 1), quantity_line(popup));
    // Without a message head row 2 stays blank.
    if (!popup.message.empty())
        draw_line(buffer, row_of(inner, 2), ui::Line("  " + popup.message, ui::bold(ui::fg(Color::White))));
    draw_line(buffer, row_of(inner, 3), destinations_line(app));
    // The list needs at least one row between the four head rows and the footer, so inner heights
    // of five or less draw no list; e.g. an inner height of 18 gives the list rows 4 to 16 (13
    // rows) and the footer row 17.
    if (inner.height > kLocatesHeadRows + 1 && inner.width > 2) {
        // Indented like the lines above it.
        const ui::Rect list{.x = static_cast<std::uint16_t>(inner.x + 2),
                            .y = static_cast<std::uint16_t>(inner.y + kLocatesHeadRows),
                            .width = static_cast<std::uint16_t>(inner.width - 2),
                            .height = static_cast<std::uint16_t>(inner.height - kLocatesHeadRows - 1)};
        render_locate_list(buffer, list, app);
    }
    // The key help always goes on the last inner row, below the list; inner is not empty here, so
    // the index is never negative.
    draw_line(buffer, row_of(inner, inner.height - 1U),
              ui::Line(" digits:quantity  Enter:request  ↑↓:select  a:accept  d:decline  Esc:close",
                       ui::fg(Color::Gray)));
}

}  // namespace kelvaro::app
