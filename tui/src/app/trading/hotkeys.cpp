// The configurable hotkeys: key texts, matching, and the order actions that
// send limit orders at the active symbol's quote.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/app.hpp"
#include "app/draw/render_text.hpp"
#include "app/session/link_health.hpp"
#include "app/trading/hotkeys.hpp"
#include "app/trading/risk_guard.hpp"
#include "config/hotkey_key.hpp"
#include "config/debug_log.hpp"
#include "model/order_answer.hpp"
#include "model/price_tick.hpp"
#include "model/text.hpp"

namespace kelvaro::app {
namespace {

using config::HotkeyBinding;
using config::write_debug_log;

ui::KeyCode key_code(const config::BindingKey& key) {
    switch (key.name) {
    case config::BindingKeyName::Character: return ui::KeyCode::character(key.character);
    case config::BindingKeyName::Enter: return ui::KeyCode::named(ui::Key::Enter);
    case config::BindingKeyName::Esc: return ui::KeyCode::named(ui::Key::Esc);
    case config::BindingKeyName::Tab: return ui::KeyCode::named(ui::Key::Tab);
    case config::BindingKeyName::Backspace: return ui::KeyCode::named(ui::Key::Backspace);
    case config::BindingKeyName::Up: return ui::KeyCode::named(ui::Key::Up);
    case config::BindingKeyName::Down: return ui::KeyCode::named(ui::Key::Down);
    case config::BindingKeyName::Left: return ui::KeyCode::named(ui::Key::Left);
    case config::BindingKeyName::Right: return ui::KeyCode::named(ui::Key::Right);
    }
    return ui::KeyCode::named(ui::Key::Other);
}

std::uint8_t key_modifiers(std::uint8_t bits) {
    std::uint8_t modifiers = ui::NoModifier;
    if ((bits & config::kBindingShift) != 0) modifiers |= ui::Shift;
    if ((bits & config::kBindingAlt) != 0) modifiers |= ui::Alt;
    if ((bits & config::kBindingCtrl) != 0) modifiers |= ui::Control;
    return modifiers;
}

const model::Position* position_in(const App& app, const std::string& symbol) {
    auto found = std::find_if(app.state.positions.begin(), app.state.positions.end(),
                              [&](const model::Position& position) { return position.symbol == symbol; });
    return found == app.state.positions.end() ? nullptr : &*found;
}

std::string no_quote(const std::string& symbol) { return fmt::format("No quote for {} — press r", symbol); }

// One limit order of a hotkey: its debug line, the call and the status text.
struct LimitOrder {
    std::string_view action;        // "limit_buy", ...
    std::string_view label;         // "Buy", "Sell", "Close ½"
    std::string side;               // "BUY" or "SELL"
    double quantity = 0.0;
    double price = 0.0;
};

// The price goes out on the instrument's tick (buys down, sells up) and is
// shown exactly as sent. The order runs on the broker worker; until it is
// answered, another order for the same symbol from a key is refused.
void send_limit_order(App& app, const std::string& symbol, const LimitOrder& order) {
    if (app.orders_in_flight.contains(symbol)) {
        app.set_status(fmt::format("Order for {} still pending", symbol));
        return;
    }
    const bool buy = order.side == "BUY";
    const double tick = model::tick_for(app.state.price_increment(symbol), order.price);
    const double price = model::round_to_tick(order.price, tick, buy);
    const std::string shown = model::price_text(price, tick);
    if (auto refused = risk_refusal(app.config.risk, app.state, symbol, buy, order.quantity, price)) {
        app.set_status(fmt::format("{} {} refused: {}", order.label, symbol, *refused));
        return;
    }
    write_debug_log(fmt::format("hotkey {} {} x{} @ {}\n", order.action, symbol, order.quantity, shown));
    const std::string what = fmt::format("{} {} ×{} @ {}", order.label, symbol, whole_number(order.quantity), shown);
    ++app.orders_in_flight[symbol];
    app.set_status(what + " → sending…");
    app.worker.submit(what, [handle = app.handle, symbol, side = order.side, quantity = order.quantity, price, what,
                             label = std::string(order.label)]() -> BrokerWorker::Completion {
        auto answer = handle->place_order(symbol, side, quantity, "LIMIT", price, std::nullopt, "DAY", std::nullopt,
                                          std::nullopt);
        return [answer = std::move(answer), symbol, what, label](App& screen) {
            if (--screen.orders_in_flight[symbol] <= 0) screen.orders_in_flight.erase(symbol);
            if (!answer) {
                screen.set_status(fmt::format("{} error: {}", label, answer.error().render()));
                return;
            }
            // The status line gets what a trader reads at a glance; the full
            // answer (its first 500 bytes) goes to the message log.
            screen.log(fmt::format("{} answer: {}", what, model::answer_excerpt(*answer)));
            screen.set_status(fmt::format("{} → {}", what, model::order_answer_summary(*answer)));
        };
    }, app);
}

void limit_at_quote(App& app, const std::string& symbol, const HotkeyBinding& binding, bool buy) {
    if (refuse_unless_live(app, buy ? "Buy" : "Sell") || refuse_delayed_quote(app, symbol, buy ? "Buy" : "Sell")) return;
    const std::optional<double> price = get_limit_price(app, symbol, buy, binding.price_offset);
    if (!price) {
        app.set_status(no_quote(symbol));
        return;
    }
    send_limit_order(app, symbol,
                     LimitOrder{buy ? "limit_buy" : "limit_sell", buy ? "Buy" : "Sell", buy ? "BUY" : "SELL",
                                binding.quantity.value_or(1.0), *price});
}

// Half of the position (at least 1, never more than it holds), on the side
// that reduces it, at the quote without offset. A flat position is refused:
// selling "half of nothing" would open a short.
void close_half(App& app, const std::string& symbol) {
    if (refuse_unless_live(app, "Close ½") || refuse_delayed_quote(app, symbol, "Close ½")) return;
    const model::Position* position = position_in(app, symbol);
    const double held = position != nullptr ? position->quantity.value_or(0.0) : 0.0;
    if (position == nullptr || !(std::abs(held) > 0.0) || !std::isfinite(held)) {
        app.set_status(fmt::format("No open position in {}", symbol));
        return;
    }
    const double size = std::min(std::max(std::abs(held) * 0.5, 1.0), std::abs(held));
    const bool buy = held < 0;
    const std::optional<double> price = get_limit_price(app, symbol, buy, std::nullopt);
    if (!price) {
        app.set_status(no_quote(symbol));
        return;
    }
    send_limit_order(app, symbol, LimitOrder{"close_half", "Close ½", buy ? "BUY" : "SELL", size, *price});
}

// "Closing S", with what the broker says it sent when it says so.
std::string closing_text(const std::string& what, const std::string& answer) {
    if (answer.empty()) return fmt::format("Closing {}", what);
    return fmt::format("Closing {} → {}", what, model::order_answer_summary(answer));
}

void close_whole_position(App& app, const std::string& symbol) {
    const model::Position* position = position_in(app, symbol);
    if (position == nullptr) {
        app.set_status(fmt::format("No open position in {}", symbol));
        return;
    }
    write_debug_log(fmt::format("hotkey close_position {}\n", symbol));
    app.set_status(fmt::format("Closing {} → sending…", symbol));
    app.worker.submit(fmt::format("Close {}", symbol),
                      [handle = app.handle, code = model::position_code(*position), symbol]() -> BrokerWorker::Completion {
                          auto answer = handle->close_position(code, symbol);
                          return [answer = std::move(answer), symbol](App& screen) {
                              if (!answer) {
                                  screen.set_status(fmt::format("Close error: {}", answer.error().render()));
                                  return;
                              }
                              screen.log(fmt::format("Close {} answer: {}", symbol, model::answer_excerpt(*answer)));
                              screen.set_status(closing_text(symbol, *answer));
                          };
                      },
                      app);
}

void run_action(App& app, const HotkeyBinding& binding) {
    // Actions on many orders or positions ask first (bulk_actions.hpp).
    if (config::is_bulk_action(binding.action)) {
        run_bulk_action(app, binding);
        return;
    }
    if (!app.active_symbol) {
        app.set_status("No active symbol — navigate to a position or order first");
        return;
    }
    const std::string symbol = *app.active_symbol;
    if (binding.action == "limit_buy") {
        limit_at_quote(app, symbol, binding, true);
    } else if (binding.action == "limit_sell") {
        limit_at_quote(app, symbol, binding, false);
    } else if (binding.action == "close_half") {
        close_half(app, symbol);
    } else if (binding.action == "close_position") {
        close_whole_position(app, symbol);
    } else {
        app.set_status(fmt::format("Unknown hotkey action: {}", binding.action));
    }
}

}  // namespace

std::optional<ui::KeyEvent> parse_key_text(std::string_view text) {
    const model::Result<config::BindingKey> key = config::parse_binding_key(text);
    if (!key || !config::check_binding_can_fire(text, *key)) return std::nullopt;
    return ui::KeyEvent{key_code(*key), key_modifiers(key->modifiers)};
}

bool binding_matches(const HotkeyBinding& binding, const ui::KeyEvent& key) {
    const std::optional<ui::KeyEvent> wanted = parse_key_text(binding.key);
    if (!wanted || wanted->code != key.code) return false;
    if (wanted->modifiers == key.modifiers) return true;
    // The terminal sends a character with its Shift applied ("!" for
    // Shift+1, "C" for Shift+c) and mostly without the Shift bit, so a
    // character binding also fires without its Shift. A named key arrives
    // with its modifiers: Shift+Up is not Up.
    const auto with_shift = static_cast<std::uint8_t>(key.modifiers | ui::Shift);
    return key.code.key == ui::Key::Char && wanted->modifiers == with_shift;
}

std::optional<double> get_limit_price(const App& app, const std::string& symbol, bool buy,
                                      std::optional<double> offset) {
    auto found = app.state.quotes.find(symbol);
    if (found == app.state.quotes.end()) return std::nullopt;
    const std::optional<double> base = model::quote_price(found->second, buy);
    if (!base) return std::nullopt;
    return offset ? *base + *offset : *base;
}

bool run_hotkey(App& app, const ui::KeyEvent& key) {
    if (!app.connected()) return false;
    const auto& bindings = app.config.hotkeys;
    auto binding = std::find_if(bindings.begin(), bindings.end(),
                                [&](const HotkeyBinding& candidate) { return binding_matches(candidate, key); });
    if (binding == bindings.end()) return false;
    // A copy: the action may change the App that holds the configuration.
    const HotkeyBinding chosen = *binding;
    if (app.repeated_trading_key(key)) {
        app.log(fmt::format("Hotkey {} repeated within {} ms: ignored", chosen.key, app.config.tui.repeat_guard_ms));
        return true;
    }
    run_action(app, chosen);
    return true;
}

}  // namespace kelvaro::app
