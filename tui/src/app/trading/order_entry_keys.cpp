// The order entry form's behaviour: opening with prefill, keys, sending.

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "app/app.hpp"
#include "app/session/connection.hpp"
#include "app/trading/key_context.hpp"
#include "app/trading/order_entry.hpp"
#include "app/trading/pending_orders.hpp"
#include "app/trading/risk_guard.hpp"
#include "model/order_answer.hpp"
#include "model/price_tick.hpp"
#include "model/text.hpp"

namespace kelvaro::app {
namespace {

using model::parse_decimal;
using model::to_upper;
using model::trim;

bool is_number_char(char32_t ch) { return (ch >= U'0' && ch <= U'9') || ch == U'.'; }

std::optional<double> positive(std::string_view text) {
    std::optional<double> value = parse_decimal(trim(text));
    if (!value || !(*value > 0)) return std::nullopt;
    return value;
}

// The price text from the quote of the symbol as typed: ask for a buy, bid for
// a sell, else the last price. Runs only while the price is empty.
// While the link is not live the quote may be out of date: nothing is
// prefilled, and the form's message says so.
// A price the form filled in belongs to one symbol and side: when either
// changes it is filled in again, unless the trader typed a price himself.
void prefill_price(App& app) {
    OrderEntry& form = app.order_entry;
    // A price the trader typed, or emptied, is his: it is never replaced.
    if (form.price_typed) return;
    const std::string prefill_key = fmt::format("{} {}", form.symbol, form.side == OrderSide::Buy ? "BUY" : "SELL");
    if (!form.price.empty() && form.prefilled_for == prefill_key) return;
    form.price.clear();
    form.prefilled_for.clear();
    if (form.symbol.empty()) return;
    if (!app.link.live() || !app.link.quotes_live) {
        const std::string refusal = fmt::format("No price prefill: the link is {} — type a price",
                                                app.link.live() ? "stale" : model::link_status_name(app.link.status));
        if (form.message != refusal) app.log(refusal);
        form.message = refusal;
        return;
    }
    auto found = app.state.quotes.find(form.symbol);
    if (found == app.state.quotes.end()) return;
    if (found->second.delayed) {
        form.message = "No price prefill: the quote is DELAYED — type a price";
        return;
    }
    const bool buy = form.side == OrderSide::Buy;
    if (const auto price = model::quote_price(found->second, buy)) {
        // On the tick like a hotkey's price, so that Enter sends what is shown.
        const double tick = model::tick_for(app.state.price_increment(form.symbol), *price);
        form.price = model::price_text(model::round_to_tick(*price, tick, buy), tick);
        form.prefilled_for = prefill_key;
    }
}

void subscribe(App& app, const std::string& symbol) { subscribe_quotes(app, symbol); }

// Why `price` cannot go out for `symbol`: off its tick (the broker's price
// increment; when the broker gave none, the usual 0.01 at or above 1.00 and
// 0.0001 below, said to be assumed). Nothing when it is on the tick.
std::optional<std::string> off_tick_refusal(const App& app, const std::string& symbol, double price,
                                            std::string_view typed) {
    const std::optional<double> increment = app.state.price_increment(symbol);
    const double tick = model::tick_for(increment, price);
    const double on_grid = model::round_to_tick(price, tick, true);
    if (std::abs(on_grid - price) <= 1e-9 * std::max(1.0, std::abs(price))) return std::nullopt;
    const std::string tick_text = model::price_text(tick, tick);
    if (increment && *increment == tick)
        return fmt::format("Price {} is off the tick of {} ({}) — type a price on it", typed, symbol, tick_text);
    return fmt::format("Price {} is off the tick {} (assumed: no tick is known for {}) — type a price on it", typed,
                       tick_text, symbol);
}

// A plain positive number: digits with at most one decimal point, above 0
// ("100", "2.5"; never "1e3", "150,25", "-100" or "+5").
bool is_plain_positive_number(std::string_view text) {
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return is_number_char(static_cast<unsigned char>(c)); }))
        return false;
    if (std::ranges::count(text, '.') > 1) return false;
    const std::optional<double> value = parse_decimal(text);
    return value && *value > 0;
}

// The price field still holds what the form filled in, untouched.
bool price_prefilled(const OrderEntry& form) {
    return !form.price_typed && !form.prefilled_for.empty() && !form.price.empty();
}

// The first character typed into a prefilled field replaces its content:
// "180" typed over "188.52" is 180, never 188.52180.
void type_form_char(App& app, char32_t ch) {
    OrderEntry& form = app.order_entry;
    switch (form.focus) {
    case kOeSymbol:
        if (std::exchange(form.symbol_prefilled, false)) form.symbol.clear();
        model::append_utf8(form.symbol, ch >= U'a' && ch <= U'z' ? ch - U'a' + U'A' : ch);
        break;
    case kOeQty:
        if (is_number_char(ch)) model::append_utf8(form.qty, ch);
        break;
    case kOePrice:
        if (!is_number_char(ch)) break;
        if (price_prefilled(form)) form.price.clear();
        form.price_typed = true;
        model::append_utf8(form.price, ch);
        break;
    default:
        if (ch == U' ') toggle_oe_field(app);
        break;
    }
}

void erase_char(OrderEntry& form) {
    switch (form.focus) {
    case kOeSymbol:
        form.symbol_prefilled = false;
        model::erase_last_utf8(form.symbol);
        break;
    case kOeQty: model::erase_last_utf8(form.qty); break;
    case kOePrice:
        form.price_typed = true;
        model::erase_last_utf8(form.price);
        break;
    default: break;
    }
}

void move_focus(App& app, bool backwards) {
    OrderEntry& form = app.order_entry;
    if (form.focus == kOeSymbol && !form.symbol.empty()) subscribe(app, form.symbol);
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
    if (form.order_type == OrderKind::Limit) {
        price = positive(form.price);
        if (!price) {
            form.message = "Enter valid price";
            return;
        }
        // A typed price goes out as typed or not at all: rounding it to the
        // tick would send a price the trader did not type.
        if (auto refused = off_tick_refusal(app, symbol, *price, trim(form.price))) {
            form.message = std::move(*refused);
            return;
        }
    }
    const auto keyed_at = std::chrono::steady_clock::now();
    if (const auto pending = pending_order_refusal(app, symbol, keyed_at)) {
        form.message = *pending;
        return;
    }
    // Past a risk limit the order goes out only on a second Enter within 3 s
    // for the very same order.
    const std::string order_text = fmt::format("{} {} {} {} {}", symbol, form.side == OrderSide::Buy ? "BUY" : "SELL",
                                               *quantity, price ? model::price_text(*price, 0.0001) : "MKT",
                                               form.tif == TimeInForce::Day ? "DAY" : "GTC");
    if (auto refused = risk_refusal(app.config.risk, app.state, symbol, form.side == OrderSide::Buy, *quantity, price)) {
        const auto now = std::chrono::steady_clock::now();
        if (form.confirming != order_text || now > form.confirm_until) {
            form.confirming = order_text;
            form.confirm_until = now + std::chrono::seconds(3);
            form.message = fmt::format("Over a limit: {} — Enter again within 3 s to send", *refused);
            app.log(form.message);
            return;
        }
        app.log(fmt::format("Sent past a limit after confirmation: {}", *refused));
    }
    const std::optional<model::KeyContext> key = trading_key_context(app, fmt::format("Order {}", symbol));
    if (!key) {
        form.message = app.status_message;
        return;
    }
    form.confirming.clear();
    ++app.orders_in_flight[symbol];
    form.message = "Sending…";
    app.worker.submit(
        fmt::format("Order form {} {}", form.side == OrderSide::Buy ? "BUY" : "SELL", symbol),
        [handle = app.handle, key = *key, keyed_at, symbol, side = std::string(form.side == OrderSide::Buy ? "BUY" : "SELL"),
         quantity = *quantity, type = std::string(form.order_type == OrderKind::Limit ? "LIMIT" : "MARKET"), price,
         tif = std::string(form.tif == TimeInForce::Day ? "DAY" : "GTC")]() -> BrokerWorker::Completion {
            auto answer = past_send_by(key) ? model::Result<std::string>(std::unexpected(model::too_late_error()))
                                            : handle->place_order(key, symbol, side, quantity, type, price,
                                                                  std::nullopt, tif, std::nullopt, std::nullopt);
            return [answer = std::move(answer), symbol, keyed_at](App& screen) {
                if (--screen.orders_in_flight[symbol] <= 0) screen.orders_in_flight.erase(symbol);
                note_order_answer(screen, symbol, keyed_at, answer);
                if (answer) screen.log(fmt::format("Order form answer: {}", model::answer_excerpt(*answer)));
                screen.order_entry.message = answer ? fmt::format("Sent: {}", model::order_answer_summary(*answer))
                                                 : fmt::format("Error: {}", answer.error().render());
                screen.log(screen.order_entry.message);
            };
        },
        app);
}

}  // namespace

void open_order_entry(App& app, OrderSide side) {
    if (!app.connected()) {
        app.set_status("Not connected — press c to connect");
        return;
    }
    std::string symbol = selected_symbol(app).value_or("");
    if (symbol.empty()) symbol = app.active_symbol.value_or("");
    app.order_entry = OrderEntry{};
    app.order_entry.side = side;
    if (!symbol.empty()) {
        app.order_entry.symbol = symbol;
        app.order_entry.symbol_prefilled = true;
        app.order_entry.focus = kOeQty;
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

void order_entry_paste(App& app, std::string_view text) {
    OrderEntry& form = app.order_entry;
    if (form.focus == kOeQty || form.focus == kOePrice) {
        const std::string_view pasted = trim(text);
        const bool quantity = form.focus == kOeQty;
        const std::string& field = quantity ? form.qty : form.price;
        const std::string after = quantity || !price_prefilled(form) ? field + std::string(pasted) : std::string(pasted);
        if (!is_plain_positive_number(pasted) || !is_plain_positive_number(after)) {
            form.message = fmt::format("Paste refused: the {} takes a plain positive number",
                                       quantity ? "quantity" : "price");
            app.set_status(form.message);
            return;
        }
    } else if (form.focus != kOeSymbol) {
        return;
    }
    for (const char32_t ch : model::decode_utf8(text))
        if (ch >= U' ' && ch != U'\x7f') type_form_char(app, ch);
    prefill_price(app);
}

void order_entry_key(App& app, const ui::KeyEvent& key) {
    switch (key.code.key) {
    case ui::Key::Char: type_form_char(app, key.code.ch); break;
    case ui::Key::Backspace: erase_char(app.order_entry); break;
    case ui::Key::Left:
    case ui::Key::Right: toggle_oe_field(app); break;
    case ui::Key::Tab: move_focus(app, (key.modifiers & ui::Shift) != 0); break;
    case ui::Key::Enter:
        if (app.repeated_trading_key(key)) {
            app.log(fmt::format("Enter repeated within {} ms: ignored", app.config.tui.repeat_guard_ms));
            return;
        }
        send_order(app);
        return;
    case ui::Key::Esc: app.mode = Mode::Normal; return;
    default: break;
    }
    prefill_price(app);
}

}  // namespace kelvaro::app
