// Drawing the settings editor inside its popup.
#include "app/app.hpp"
#include "app/draw/render_bands.hpp"
#include "app/draw/render_text.hpp"
#include "app/popups/config_editor.hpp"

namespace kelvaro::app {
namespace {

using ui::Color;
using ui::Span;


// A field value: with the focus its text and a block cursor, otherwise the
// text padded to 42 characters.
Span field_cell(const std::string& text, bool focused) {
    // The focused text gets no padding, so the block cursor sits right after its last character.
    if (focused) return {text + "▌", ui::bold(ui::on(Color::Black, Color::White))};
    return {pad_right(text, 42), ui::fg(Color::White)};
}

// One option of a two-way choice: the chosen option is black on cyan whatever the focus, and the
// other option is white while its line has the focus and dark gray otherwise, so the focused line
// stands out.
Span choice(std::string text, bool chosen, bool line_focused) {
    if (chosen) return {std::move(text), ui::bold(ui::on(Color::Black, Color::Cyan))};
    return {std::move(text), ui::fg(line_focused ? Color::White : Color::DarkGray)};
}

// dxTrade is chosen while broker_is_ibkr is false and IBKR while it is true; the same flag decides
// which connection fields render_connection_lines draws.
ui::Line broker_line(const ConfigEditor& editor) {
    const bool focused = editor.focus == kCfgBroker;
    return ui::Line(std::vector<Span>{
        gray_span("  Broker    "),
        choice(" dxTrade ", !editor.broker_is_ibkr, focused),
        dark_gray_span(" | "),
        choice(" IBKR ", editor.broker_is_ibkr, focused),
        gray_span("   ←→/Space:toggle"),
    });
}

// A gray label, the value cell and, only when the note is not empty, a dark gray note after the
// value.
ui::Line field_line(std::string label, const std::string& text, bool focused, std::string note = {}) {
    std::vector<Span> spans{gray_span(std::move(label)), field_cell(text, focused)};
    if (!note.empty()) spans.push_back(dark_gray_span(std::move(note)));
    return ui::Line(std::move(spans));
}

// The same layout as the broker line, over allow_live: "No" is highlighted while the flag is
// false.
ui::Line allow_live_line(const ConfigEditor& editor) {
    const bool focused = editor.focus == kCfgAllowLive;
    return ui::Line(std::vector<Span>{
        gray_span("  Allow live"),
        choice(" No  ", !editor.allow_live, focused),
        dark_gray_span(" | "),
        choice(" Yes ", editor.allow_live, focused),
    });
}

// The footer shows the key help unless error holds text. Validation refusals, save errors and the
// "Saving…" text set while the keyring is written all appear here in place of the help.
ui::Line footer_line(const ConfigEditor& editor) {
    if (editor.error.empty()) return ui::Line("  Tab:next field   Enter:save   Esc:cancel", ui::fg(Color::Gray));
    return ui::Line("  " + editor.error, ui::bold(ui::fg(Color::White)));
}

// Rows 3 to 5 hold the connection fields of the chosen broker: IBKR fills rows 3 and 4 with
// gateway and client id, and DXtrade fills rows 3 to 5 with URL, user name and password.
void render_connection_lines(ui::Buffer& buffer, ui::Rect inner, const ConfigEditor& editor) {
    const int focus = editor.focus;
    if (editor.broker_is_ibkr) {
        draw_line(buffer, row_of(inner, 3), field_line("  Gateway   ", editor.gateway_address, focus == kCfgGateway));
        draw_line(buffer, row_of(inner, 4), field_line("  Client ID ", editor.client_id, focus == kCfgClientId));
        return;
    }
    draw_line(buffer, row_of(inner, 3), field_line("  URL       ", editor.base_url, focus == kCfgBaseUrl));
    // The note shows when the keyring could not be read, which is also when saving requires both
    // user name and password to be typed.
    const std::string not_loaded = editor.credentials_loaded ? "" : "  credentials not loaded";
    draw_line(buffer, row_of(inner, 4),
              field_line("  Username  ", editor.username, focus == kCfgUsername, not_loaded));
    // Never the password itself: one star per byte.
    const std::string stars(editor.password.size(), '*');
    draw_line(buffer, row_of(inner, 5), field_line("  Password  ", stars, focus == kCfgPassword));
}

}  // namespace

// Draws fixed rows of `inner`: 1 is the broker, 3 to 5 are the connection fields, and 7 to 12 are
// the account, live flag, debug log and three risk limits. Row 13 is the footer, and rows 0, 2 and
// 6 are left undrawn here.
void render_config_editor(ui::Buffer& buffer, ui::Rect inner, const App& app) {
    const ConfigEditor& editor = app.config_editor;
    draw_line(buffer, row_of(inner, 1), broker_line(editor));
    render_connection_lines(buffer, inner, editor);
    draw_line(buffer, row_of(inner, 7),
              field_line("  Account   ", editor.account_id, editor.focus == kCfgAccount, "  optional"));
    draw_line(buffer, row_of(inner, 8), allow_live_line(editor));
    draw_line(buffer, row_of(inner, 9),
              field_line("  Debug log ", editor.debug_log, editor.focus == kCfgDebugLog, "  empty = off"));
    draw_line(buffer, row_of(inner, 10),
              field_line("  Max qty   ", editor.max_order_quantity, editor.focus == kCfgMaxQuantity, "  empty = none"));
    draw_line(buffer, row_of(inner, 11),
              field_line("  Max value ", editor.max_order_value, editor.focus == kCfgMaxValue, "  empty = none"));
    draw_line(buffer, row_of(inner, 12), field_line("  Max dist %", editor.max_price_distance_pct,
                                                    editor.focus == kCfgMaxDistance, "  from the quote"));
    draw_line(buffer, row_of(inner, 13), footer_line(editor));
}

}  // namespace kelvaro::app
