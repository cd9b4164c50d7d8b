#pragma once
// The configurable hotkeys: key texts, matching, and the order actions that
// send limit orders at the active symbol's quote.

#include <optional>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "ui/key.hpp"

namespace kelvaro::app {

struct App;

// A binding's key text ("Shift+!", "Alt+1") as a key code and modifier set
// (config::parse_binding_key); nullopt for a text that does not read or
// can never fire ("Shift+1": the terminal sends "!").
std::optional<ui::KeyEvent> parse_key_text(std::string_view text);
// True when the event fires the binding: a named key with exactly the
// binding's modifiers; a character with the binding's modifiers, or with
// them less Shift (the terminal sends "!" for Shift+1).
bool binding_matches(const config::HotkeyBinding& binding, const ui::KeyEvent& key);

// The quote price for a limit order on `symbol` plus the offset, if any.
std::optional<double> get_limit_price(const App& app, const std::string& symbol, bool buy,
                                      std::optional<double> offset);

// Runs the first hotkey binding that the key fires, while connected; false
// when none does (or when not connected).
bool run_hotkey(App& app, const ui::KeyEvent& key);

}  // namespace kelvaro::app
