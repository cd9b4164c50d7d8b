// Drawing the order entry form inside its popup.
#include "app/app.hpp"
#include "app/draw/render_bands.hpp"
#include "app/draw/render_text.hpp"
#include "app/trading/order_entry.hpp"

namespace kelvaro::app {
namespace {

using ui::Color;
using ui::Span;


// The form's first row shows the symbol as typed, then the quote stored under exactly that text,
// so a half-typed symbol reads "no quote yet" until it matches a key in the quotes.
ui::Line quote_line(const App& app) {
    const OrderEntry& form = app.order_entry;
    // With no symbol typed, the row carries a grey hint instead of a quote.
    if (form.symbol.empty()) return ui::Line("  type a symbol, then Tab to Qty", ui::fg(Color::Gray));
    std::vector<Span> spans{{"  ", {}}, {form.symbol, ui::bold(ui::fg(Color::Cyan))}};
    const auto found = app.state.quotes.find(form.symbol);
    if (found == app.state.quotes.end()) {
        spans.push_back(gray_span("  no quote yet"));
        return ui::Line(std::move(spans));
    }
    const model::PriceQuote& quote = found->second;
    spans.push_back({"  ", {}});
    // A delayed quote gets a DELAYED badge ahead of its prices, the same case in which the form
    // refuses to prefill a price.
    if (quote.delayed) spans.insert(spans.end(), {{"DELAYED", ui::bold(ui::on(Color::Black, Color::Magenta))}, {"  ", {}}});
    // Bid, ask and last each appear only when the quote holds them. Bid and ask are followed by
    // spacing, but last is not, since it ends the row.
    if (quote.bid) {
        spans.insert(spans.end(), {gray_span("Bid "), {two_decimals(*quote.bid), ui::bold(ui::fg(Color::Green))}, {"  ", {}}});
    }
    if (quote.ask) {
        spans.insert(spans.end(), {gray_span("Ask "), {two_decimals(*quote.ask), ui::bold(ui::fg(Color::Red))}, {"  ", {}}});
    }
    if (quote.last) spans.insert(spans.end(), {gray_span("Last "), {two_decimals(*quote.last), ui::fg(Color::White)}});
    return ui::Line(std::move(spans));
}

// A text field padded to `width` characters; with the focus its padding
// gives way to a block cursor.
Span text_field(const std::string& text, std::size_t width, bool focused) {
    std::string padded = pad_right(text, width);
    if (!focused) return {std::move(padded), ui::fg(Color::White)};
    // With the focus, the padding is trimmed and a block cursor appended right after the text. For
    // example, "AAPL" shows as "AAPL▌" on white rather than as a 12-wide white field.
    return {std::string(trim_trailing_spaces(padded)) + "▌", ui::bold(ui::on(Color::Black, Color::White))};
}

// The symbol, quantity and price fields are 12, 8 and 10 characters wide, in their Tab order; only
// the focused one draws the cursor.
ui::Line fields_line(const OrderEntry& form) {
    return ui::Line(std::vector<Span>{
        gray_span("  Symbol "), text_field(form.symbol, 12, form.focus == kOeSymbol),
        gray_span("   Qty "), text_field(form.qty, 8, form.focus == kOeQty),
        gray_span("   Price "), text_field(form.price, 10, form.focus == kOePrice),
    });
}

// One option of a pair: bold black on `colour` when chosen, else white while
// its pair has the focus and grey otherwise.
Span option(std::string text, bool chosen, Color colour, bool pair_focused) {
    if (chosen) return {std::move(text), ui::bold(ui::on(Color::Black, colour))};
    return {std::move(text), ui::fg(pair_focused ? Color::White : Color::Gray)};
}

// Each of the three pairs shows one chosen option, and both of its options share the pair's focus
// flag. SEND is only a label: no OrderField stops on it, and Enter sends from any field.
ui::Line choices_line(const OrderEntry& form) {
    const bool buy = form.side == OrderSide::Buy;
    const bool limit = form.order_type == OrderKind::Limit;
    const bool day = form.tif == TimeInForce::Day;
    return ui::Line(std::vector<Span>{
        gray_span("  Side "),
        option(" BUY ", buy, Color::Green, form.focus == kOeSide), gray_span("|"),
        option(" SELL ", !buy, Color::Red, form.focus == kOeSide),
        gray_span("    Type "),
        option(" LIMIT ", limit, Color::Yellow, form.focus == kOeType), gray_span("|"),
        option(" MARKET ", !limit, Color::Yellow, form.focus == kOeType),
        gray_span("    TIF "),
        option(" DAY ", day, Color::Blue, form.focus == kOeTif), gray_span("|"),
        option(" GTC ", !day, Color::Blue, form.focus == kOeTif),
        gray_span("    "),
        {" SEND ", ui::bold(ui::on(Color::Black, Color::Cyan))},
    });
}

// With no message the row shows the key help. A refusal, "Sending…" or the broker's answer
// replaces it until the message is cleared.
ui::Line message_line(const OrderEntry& form) {
    if (form.message.empty()) {
        return ui::Line("  Tab:next field   ←→ Space:toggle   Enter:send   Esc:back", ui::fg(Color::Gray));
    }
    return ui::Line("  " + form.message, ui::bold(ui::fg(Color::White)));
}

}  // namespace

void render_order_entry(ui::Buffer& buffer, ui::Rect inner, const App& app) {
    // Six lines: quote, blank, text fields, choices, message, blank.
    draw_line(buffer, row_of(inner, 0), quote_line(app));
    // Rows 1 and 5 are never drawn, so they stay blank as spacers.
    draw_line(buffer, row_of(inner, 2), fields_line(app.order_entry));
    draw_line(buffer, row_of(inner, 3), choices_line(app.order_entry));
    draw_line(buffer, row_of(inner, 4), message_line(app.order_entry));
}

}  // namespace kelvaro::app
