// Drawing the symbol prompt: the typed text, the search's state, the
// suggestions with their highlight, and what Enter would make active.
#include <algorithm>

#include "app/app.hpp"
#include "app/draw/render_bands.hpp"
#include "app/draw/render_text.hpp"
#include "app/market/instrument_facts.hpp"
#include "app/market/symbol_entry.hpp"
#include "model/text.hpp"

namespace kelvaro::app {
namespace {

using ui::Color;

// Inner rows: the typed text, the search's message, the suggestions
// (header and up to nine rows), the info line, the help line.
constexpr std::uint16_t kPromptWidth = 76;
constexpr std::uint16_t kPromptHeight = 16;

ui::Line query_line(const SymbolEntry& entry) {
    // The block after the text stands for the cursor. It always sits at the end, since typing only
    // appends and Backspace only takes the last character.
    return ui::Line(std::vector<ui::Span>{gray_span("  Symbol "),
                                          {entry.query + "▌", ui::bold(ui::on(Color::Black, Color::White))}});
}

ui::Line search_message_line(const SymbolEntry& entry) {
    // An empty message still gives a line, so row 1 is drawn blank and not skipped.
    if (entry.message.empty()) return {};
    return ui::Line("  " + entry.message, ui::bold(ui::fg(Color::White)));
}

ui::Row suggestion_row(const model::SymbolSuggest& suggestion) {
    const auto cell = [](const std::optional<std::string>& text) {
        return ui::Line(text.value_or(""), ui::fg(Color::White));
    };
    return ui::Row{.cells = {ui::Line(std::string(suggestion_symbol(suggestion)), ui::bold(ui::fg(Color::Cyan))),
                             cell(suggestion.description), cell(suggestion.type), cell(suggestion.exchange)}};
}

void render_suggestions(ui::Buffer& buffer, ui::Rect area, const SymbolEntry& entry) {
    if (entry.suggestions.empty()) {
        // An empty list under typed text is left blank, and the message line above carries the
        // search's state.
        if (entry.query.empty())
            draw_line(buffer, row_of(area, 0), ui::Line("type a symbol or part of a name", ui::fg(Color::Gray)));
        return;
    }
    ui::Table table;
    for (const char* title : {"Symbol", "Description", "Type", "Exchange"})
        table.header.cells.emplace_back(title, ui::fg(Color::Gray));
    for (const model::SymbolSuggest& suggestion : entry.suggestions) table.rows.push_back(suggestion_row(suggestion));
    // The percentages add up to 100, and the description gets the widest column.
    table.widths_percent = {16, 52, 12, 20};
    table.highlight_style = ui::bold(ui::on(Color::Black, Color::Cyan));
    // The highlight is handed to the table as its selection, so with no highlight no row is
    // marked.
    ui::TableState state{.selected = entry.highlighted};
    table.render(buffer, area, state);
}

// What Enter would make active, with what is known of it.
ui::Line chosen_line(const App& app) {
    const SymbolEntry& entry = app.symbol_entry;
    const model::SymbolSuggest* suggestion = nullptr;
    std::string symbol;
    // This is the same choice Enter makes in choose_symbol: the highlighted suggestion when the
    // highlight points into the list, else the typed text, trimmed and upper-cased.
    if (entry.highlighted && *entry.highlighted < entry.suggestions.size()) {
        suggestion = &entry.suggestions[*entry.highlighted];
        symbol = suggestion_symbol(*suggestion);
    } else {
        symbol = model::to_upper(model::trim(entry.query));
    }
    // An empty prompt, or a highlighted suggestion with no name, leaves the info line blank.
    if (symbol.empty()) return {};
    std::vector<ui::Span> spans{gray_span("  Enter → "), {symbol, ui::bold(ui::fg(Color::Cyan))}};
    // The highlighted suggestion is passed so that its description can stand in when the state
    // holds no instrument for the symbol.
    std::vector<ui::Span> facts = instrument_fact_spans(instrument_facts(app.state, symbol, suggestion));
    if (!facts.empty()) spans.push_back({"  ", {}});
    spans.insert(spans.end(), facts.begin(), facts.end());
    return ui::Line(std::move(spans));
}

}  // namespace

void render_symbol_entry(ui::Buffer& buffer, ui::Rect area, const App& app) {
    // Two columns stay free on each side when the screen allows, and the width is capped at
    // kPromptWidth. A screen under four columns uses its whole width.
    const std::uint16_t room = area.width >= 4 ? static_cast<std::uint16_t>(area.width - 4) : area.width;
    const ui::Rect inner =
        popup_frame(buffer, popup_rect(std::min(room, kPromptWidth), kPromptHeight, area), " Symbol ");
    if (inner.empty()) return;
    const SymbolEntry& entry = app.symbol_entry;
    draw_line(buffer, row_of(inner, 0), query_line(entry));
    draw_line(buffer, row_of(inner, 1), search_message_line(entry));
    // The list takes the rows between the message line and the last two rows, the info and help
    // lines. Five inner rows leave it one row. Fourteen inner rows leave it ten: a header and nine
    // suggestions.
    if (inner.height >= 5 && inner.width > 2) {
        // Indented like the lines above it.
        const ui::Rect list{.x = static_cast<std::uint16_t>(inner.x + 2), .y = static_cast<std::uint16_t>(inner.y + 2),
                            .width = static_cast<std::uint16_t>(inner.width - 2),
                            .height = static_cast<std::uint16_t>(inner.height - 4)};
        render_suggestions(buffer, list, entry);
    }
    // Below four inner rows, the info line would land on the message line or the typed text, so it
    // is left out. The help line is drawn on the last row whatever the height.
    if (inner.height >= 4) draw_line(buffer, row_of(inner, inner.height - 2U), chosen_line(app));
    draw_line(buffer, row_of(inner, inner.height - 1U),
              ui::Line(" ↑↓:select  Enter:make active  Esc:cancel", ui::fg(Color::Gray)));
}

}  // namespace kelvaro::app
