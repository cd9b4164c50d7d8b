// The configurable hotkeys: key texts, matching, and the order actions that
// send limit orders at the active symbol's quote.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/app.hpp"
#include "app/draw/render_text.hpp"
#include "app/orders/quantity_text.hpp"
#include "app/session/link_health.hpp"
#include "app/trading/hotkeys.hpp"
#include "app/trading/close_guard.hpp"
#include "app/trading/bulk_outcome.hpp"
#include "app/trading/key_context.hpp"
#include "app/trading/selection.hpp"
#include "app/trading/pending_orders.hpp"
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

// "No quote for S — press r" without a quote, "No ask for S" (a buy) or "No
// bid for S" (a sell) when the quote lacks the side the order is priced from.
std::string no_quote(const App& app, const std::string& symbol, bool buy) {
    if (!app.state.quotes.contains(symbol)) return fmt::format("No quote for {} — press r", symbol);
    return fmt::format("No {} for {}", buy ? "ask" : "bid", symbol);
}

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
// answered, another order for the same symbol from a key is refused. False
// when it was refused here (the status says why).
bool send_limit_order(App& app, const std::string& symbol, const LimitOrder& order) {
    const auto keyed_at = std::chrono::steady_clock::now();
    if (const auto pending = pending_order_refusal(app, symbol, keyed_at)) {
        app.set_status(*pending);
        return false;
    }
    const std::optional<model::KeyContext> key = trading_key_context(app, fmt::format("{} {}", order.label, symbol));
    if (!key) return false;
    const bool buy = order.side == "BUY";
    const double tick = model::tick_for(app.state.price_increment(symbol), order.price);
    const double price = model::round_to_tick(order.price, tick, buy);
    const std::string shown = model::price_text(price, tick);
    if (auto refused = risk_refusal(app.config.risk, app.state, symbol, buy, order.quantity, price)) {
        app.set_status(fmt::format("{} {} refused: {}", order.label, symbol, *refused));
        return false;
    }
    write_debug_log(fmt::format("hotkey {} {} x{} @ {}\n", order.action, symbol, order.quantity, shown));
    // Exactly the quantity sent: a fraction of a share shows as one.
    const std::string what = fmt::format("{} {} ×{} @ {}", order.label, symbol, compact_quantity(order.quantity), shown);
    ++app.orders_in_flight[symbol];
    app.set_status(what + " → sending…");
    app.worker.submit(what, [handle = app.handle, key = *key, symbol, side = order.side, quantity = order.quantity, price,
                             what, label = std::string(order.label), keyed_at]() -> BrokerWorker::Completion {
        if (past_send_by(key)) {
            return [symbol, what](App& screen) {
                if (--screen.orders_in_flight[symbol] <= 0) screen.orders_in_flight.erase(symbol);
                screen.set_status(dropped_text(screen, what));
            };
        }
        auto answer = handle->place_order(key, symbol, side, quantity, "LIMIT", price, std::nullopt, "DAY",
                                          std::nullopt, std::nullopt);
        return [answer = std::move(answer), symbol, what, label, keyed_at](App& screen) {
            if (--screen.orders_in_flight[symbol] <= 0) screen.orders_in_flight.erase(symbol);
            note_order_answer(screen, symbol, keyed_at, answer);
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
    return true;
}

void limit_at_quote(App& app, const std::string& symbol, const HotkeyBinding& binding, bool buy) {
    if (refuse_unless_live(app, buy ? "Buy" : "Sell") || refuse_delayed_quote(app, symbol, buy ? "Buy" : "Sell")) return;
    const std::optional<double> price = get_limit_price(app, symbol, buy, binding.price_offset);
    if (!price) {
        app.set_status(no_quote(app, symbol, buy));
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
    if (const auto refused = close_refusal(app, *position)) {
        app.set_status(*refused);
        return;
    }
    const double size = half_of_position(held);
    const bool buy = held < 0;
    const std::optional<double> price = get_limit_price(app, symbol, buy, std::nullopt);
    if (!price) {
        app.set_status(no_quote(app, symbol, buy));
        return;
    }
    const model::Position held_now = *position;
    if (send_limit_order(app, symbol, LimitOrder{"close_half", "Close ½", buy ? "BUY" : "SELL", size, *price}))
        note_close_sent(app, held_now);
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
    if (const auto refused = close_refusal(app, *position)) {
        app.set_status(*refused);
        return;
    }
    const std::optional<model::KeyContext> key = trading_key_context(app, fmt::format("Close {}", symbol));
    if (!key) return;
    note_close_sent(app, *position);
    write_debug_log(fmt::format("hotkey close_position {}\n", symbol));
    app.set_status(fmt::format("Closing {} → sending…", symbol));
    app.worker.submit(fmt::format("Close {}", symbol),
                      [handle = app.handle, key = *key, code = model::position_code(*position),
                       identity = position_identity(*position), symbol]() -> BrokerWorker::Completion {
                          if (past_send_by(key))
                              return [symbol, identity](App& screen) {
                                  forget_close(screen, identity);
                                  screen.set_status(dropped_text(screen, fmt::format("Close {}", symbol)));
                              };
                          auto answer = handle->close_position(key, code, symbol);
                          return [answer = std::move(answer), symbol, identity](App& screen) {
                              if (call_outcome(answer) == CallOutcome::Refused) forget_close(screen, identity);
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
