// The order entry form's behaviour: opening with prefill, keys, sending.

#include <fmt/format.h>
#include <utf8proc.h>

#include <charconv>
#include <string_view>

#include "app/app.hpp"
#include "app/keys.hpp"
#include "app/order_entry.hpp"

namespace kelvaro::app {
namespace {

// Strips blanks at both ends, so "  AAPL \t" becomes "AAPL". Text made only of blanks gives an
// empty view.
std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Upper case of every character (simple case mapping); bytes that are not
// valid UTF-8 are kept as they are.
std::string to_upper(std::string_view text) {
    std::string upper;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    std::size_t at = 0;
    while (at < text.size()) {
        utf8proc_int32_t code = 0;
        const utf8proc_ssize_t length =
            utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(text.size() - at), &code);
        // utf8proc_iterate gives a length of zero or less on an invalid sequence. That single byte
        // is copied as it is, and the scan goes on at the next byte.
        if (length <= 0) {
            upper.push_back(text[at++]);
            continue;
        }
        append_char(upper, static_cast<char32_t>(utf8proc_toupper(code)));
        at += static_cast<std::size_t>(length);
    }
    return upper;
}

// A decimal number that fills the whole text.
std::optional<double> parse_decimal(std::string_view text) {
    double value = 0.0;
    // from_chars takes no leading blank or plus sign. "1e3" parses as 1000, while "1.2.3" stops
    // after "1.2" and fails the end check.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> positive(std::string_view text) {
    std::optional<double> value = parse_decimal(trim(text));
    // The negated comparison also refuses NaN, which from_chars reads from "nan". Zero and
    // negative values are refused too.
    if (!value || !(*value > 0)) return std::nullopt;
    return value;
}

// The price text from the quote of the symbol as typed: ask for a buy, bid for
// a sell, else the last price. Runs only while the price is empty.
// While the link is not live the quote may be out of date: nothing is
// prefilled, and the form's message says so.
void prefill_price(App& app) {
    OrderEntry& form = app.order_entry;
    // A typed or prefilled price is never overwritten, because order_entry_key runs this after
    // every key.
    if (!form.price.empty() || form.symbol.empty()) return;
    if (!app.link.live() || !app.link.quotes_live) {
        const std::string refusal = fmt::format("No price prefill: the link is {} — type a price",
                                                app.link.live() ? "stale" : model::link_status_name(app.link.status));
        // The refusal is logged only when it differs from the current message, so a repeat on
        // every key press does not flood the log.
        if (form.message != refusal) app.log(refusal);
        form.message = refusal;
        return;
    }
    auto found = app.state.quotes.find(form.symbol);
    if (found == app.state.quotes.end()) return;
    const model::PriceQuote& quote = found->second;
    // A buy takes the ask and a sell the bid. When that side is missing the last price stands in,
    // and with none the field stays empty. An ask of 189.504 prefills "189.50".
    std::optional<double> price = form.side == OrderSide::Buy ? quote.ask : quote.bid;
    if (!price) price = quote.last;
    if (price) form.price = fmt::format("{:.2f}", *price);
}

void subscribe(const App& app, const std::string& symbol) {
    if (app.handle) (void)app.handle->subscribe_quotes({symbol});
}

void type_form_char(App& app, char32_t ch) {
    OrderEntry& form = app.order_entry;
    // Only digits and the point reach the quantity and the price. A second point gets through here
    // and makes parse_decimal fail on send.
    const bool number_char = (ch >= U'0' && ch <= U'9') || ch == U'.';
    switch (form.focus) {
    // Only ASCII letters are upper-cased while typing; send_order upper-cases the rest.
    case kOeSymbol: append_char(form.symbol, ch >= U'a' && ch <= U'z' ? ch - U'a' + U'A' : ch); break;
    case kOeQty:
        if (number_char) append_char(form.qty, ch);
        break;
    case kOePrice:
        if (number_char) append_char(form.price, ch);
        break;
    default:
        // On the other fields, space goes to toggle_oe_field, which flips side, type or time in
        // force and ignores any other field.
        if (ch == U' ') toggle_oe_field(app);
        break;
    }
}

void erase_char(OrderEntry& form) {
    switch (form.focus) {
    case kOeSymbol: erase_last_char(form.symbol); break;
    case kOeQty: erase_last_char(form.qty); break;
    case kOePrice: erase_last_char(form.price); break;
    default: break;
    }
}

void move_focus(App& app, bool backwards) {
    OrderEntry& form = app.order_entry;
    // Leaving the symbol field subscribes that symbol's quotes, so prefill_price, which runs after
    // every key, can find a quote later.
    if (form.focus == kOeSymbol && !form.symbol.empty()) subscribe(app, form.symbol);
    // Adding kOrderFieldCount - 1 steps back one field without going below zero: from field 0,
    // Shift+Tab wraps to the last field.
    form.focus = (form.focus + (backwards ? kOrderFieldCount - 1 : 1)) % kOrderFieldCount;
}

// Enter: validates the fields and sends the order. The outcome goes to the
// form's message; the fields stay as they are, so Enter again resends.
void send_order(App& app) {
    OrderEntry& form = app.order_entry;
    if (!app.connected()) {
        form.message = "Not connected";
        return;
    }
    // The symbol is trimmed and upper-cased for sending only; the form keeps the text as typed.
    const std::string symbol = to_upper(trim(form.symbol));
    if (symbol.empty()) {
        form.message = "Enter symbol";
        return;
    }
    const std::optional<double> quantity = positive(form.qty);
    if (!quantity) {
        form.message = "Enter valid quantity";
        return;
    }
    std::optional<double> price;
    // A market order sends no price, whatever the price field holds.
    if (form.order_type == OrderKind::Limit) {
        price = positive(form.price);
        if (!price) {
            form.message = "Enter valid price";
            return;
        }
    }
    // The order is placed in this call, and its answer is read right away.
    auto answer = app.handle->place_order(symbol, form.side == OrderSide::Buy ? "BUY" : "SELL", *quantity,
                                          form.order_type == OrderKind::Limit ? "LIMIT" : "MARKET", price,
                                          std::nullopt, form.tif == TimeInForce::Day ? "DAY" : "GTC",
                                          std::nullopt, std::nullopt);
    form.message = answer ? fmt::format("Sent: {}", *answer) : fmt::format("Error: {}", answer.error().render());
    app.log(form.message);
}

}  // namespace

void open_order_entry(App& app, OrderSide side) {
    if (!app.connected()) {
        app.set_status("Not connected — press c to connect");
        return;
    }
    // The table's selected symbol takes precedence over the active symbol. With a symbol known,
    // focus starts on the quantity.
    std::string symbol = selected_symbol(app).value_or("");
    if (symbol.empty()) symbol = app.active_symbol.value_or("");
    app.order_entry = OrderEntry{};
    app.order_entry.side = side;
    if (!symbol.empty()) {
        app.order_entry.symbol = symbol;
        app.order_entry.focus = kOeQty;
        // This runs after the symbol and the side are set, since the prefill reads both.
        prefill_price(app);
        subscribe(app, symbol);
    }
    app.mode = Mode::OrderEntry;
}

void toggle_oe_field(App& app) {
    OrderEntry& form = app.order_entry;
    switch (form.focus) {
    case kOeSide: form.side = form.side == OrderSide::Buy ? OrderSide::Sell : OrderSide::Buy; break;
    case kOeType: form.order_type = form.order_type == OrderKind::Limit ? OrderKind::Market : OrderKind::Limit; break;
    case kOeTif: form.tif = form.tif == TimeInForce::Day ? TimeInForce::Gtc : TimeInForce::Day; break;
    default: break;
    }
}

void order_entry_key(App& app, const ui::KeyEvent& key) {
    switch (key.code.key) {
    case ui::Key::Char: type_form_char(app, key.code.ch); break;
    case ui::Key::Backspace: erase_char(app.order_entry); break;
    case ui::Key::Left:
    case ui::Key::Right: toggle_oe_field(app); break;
    case ui::Key::Tab: move_focus(app, (key.modifiers & ui::Shift) != 0); break;
    // Enter and Esc return before the prefill, so a send's message is not replaced by a prefill
    // refusal.
    case ui::Key::Enter: send_order(app); return;
    case ui::Key::Esc: app.mode = Mode::Normal; return;
    default: break;
    }
    // After every other key an empty price is tried again, so it fills in once a symbol is typed
    // and its quote is known.
    prefill_price(app);
}

}  // namespace kelvaro::app
