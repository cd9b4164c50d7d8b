#pragma once
// The keyboard of the main screen and the configurable hotkeys.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "model/records.hpp"
#include "ui/key.hpp"

namespace kelvaro::app {

struct App;

// Handles one key press on the main screen; true when the program is to end.
bool normal_key(App& app, const ui::KeyEvent& key);

// A binding's key text ("Shift+!", "Alt+1") as a key code and modifier set;
// nullopt for a text that can never match.
std::optional<ui::KeyEvent> parse_key_text(std::string_view text);
// True when the event fires the binding (modifiers equal, or equal with Shift added).
bool binding_matches(const config::HotkeyBinding& binding, const ui::KeyEvent& key);

// The quote price for a limit order on `symbol` plus the offset, if any.
std::optional<double> get_limit_price(const App& app, const std::string& symbol, bool buy,
                                      std::optional<double> offset);

// Runs the first hotkey binding that the key fires, while connected; false
// when none does (or when not connected).
bool run_hotkey(App& app, const ui::KeyEvent& key);

// The position code that `close_position` takes: `uid`, else the key's
// `positionCode`, else the empty text.
std::string position_code(const model::Position& position);

// A quantity as a whole number for status texts: truncated toward zero,
// saturated at the 64-bit limits, not-a-number counting as 0.
std::int64_t whole_number(double value);

// Text fields of the forms: appends a typed character as UTF-8, and removes
// the last character (a whole UTF-8 sequence).
void append_char(std::string& text, char32_t ch);
void erase_last_char(std::string& text);

}  // namespace kelvaro::app
