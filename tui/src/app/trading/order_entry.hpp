#pragma once
// The order entry form: a popup in which one order is composed field by field.

#include <chrono>
#include <string>
#include <string_view>

#include "ui/buffer.hpp"
#include "ui/key.hpp"
#include "ui/rect.hpp"

namespace kelvaro::app {

struct App;

enum class OrderSide { Buy, Sell };
enum class OrderKind { Limit, Market };
enum class TimeInForce { Day, Gtc };

// The form's fields, in their Tab order; `OrderEntry::focus` holds one.
enum OrderField : int { kOeSymbol = 0, kOeQty = 1, kOePrice = 2, kOeSide = 3, kOeType = 4, kOeTif = 5 };
inline constexpr int kOrderFieldCount = 6;

struct OrderEntry {
    std::string symbol;
    std::string qty;
    std::string price;
    std::string message;
    OrderSide side = OrderSide::Buy;
    OrderKind order_type = OrderKind::Limit;
    TimeInForce tif = TimeInForce::Day;
    int focus = kOeSymbol;  // an OrderField
    // The trader typed into (or erased from) the price field: it is never
    // filled in again, also when he emptied it.
    bool price_typed = false;
    // "SYMBOL SIDE" the price was filled in for (empty: not filled in).
    std::string prefilled_for;
    // The order past a risk limit that a second Enter before `confirm_until`
    // sends (empty: none waits).
    std::string confirming;
    std::chrono::steady_clock::time_point confirm_until{};
    // The symbol was filled in from the selection: the first character typed
    // into it replaces it.
    bool symbol_prefilled = false;

    bool operator==(const OrderEntry&) const = default;
};

// "b"/"s" on the main screen: reset, prefill and open the form.
void open_order_entry(App& app, OrderSide side);
// Flips side, order type or time in force when one of them has the focus.
void toggle_oe_field(App& app);
// Pasted text goes into the focused text field (symbol, quantity, price) as
// if typed. Into the quantity or the price only a plain positive number
// ("100", "2.5") goes, whole; anything else ("1e3", "150,25", "-100") is
// refused with a message. On another field it is dropped.
void order_entry_paste(App& app, std::string_view text);
// A key press while the form is open.
void order_entry_key(App& app, const ui::KeyEvent& key);
// Draws the form's content into the popup's inner area.
void render_order_entry(ui::Buffer& buffer, ui::Rect inner, const App& app);

}  // namespace kelvaro::app
