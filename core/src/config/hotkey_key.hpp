#pragma once
// A hotkey binding's key text ("Shift+!", "Alt+1", "Ctrl+Up"): its grammar,
// and the checks that a binding can fire as written and leaves the program's
// own keys alone.

#include <cstdint>
#include <string_view>

#include "model/error.hpp"

namespace kelvaro::config {

using model::Result;

// The key of a binding: a character, or one of the named keys.
enum class BindingKeyName : std::uint8_t { Character, Enter, Esc, Tab, Backspace, Up, Down, Left, Right };

// Modifier bits of a binding key (the same bits the terminal layer uses).
inline constexpr std::uint8_t kBindingShift = 1;
inline constexpr std::uint8_t kBindingCtrl = 2;
inline constexpr std::uint8_t kBindingAlt = 4;

struct BindingKey {
    BindingKeyName name = BindingKeyName::Character;
    char32_t character = 0;  // for BindingKeyName::Character
    std::uint8_t modifiers = 0;

    bool operator==(const BindingKey&) const = default;
};

// Reads "Modifier+…+Key": modifiers are Shift, Alt and Ctrl; the key is one
// ASCII character ("+" too: "Alt++"), Space, or a key name (Enter, Esc, Tab,
// Backspace, Up, Down, Left, Right). A piece that is none of these is a
// Config error naming the binding and the piece.
Result<BindingKey> parse_binding_key(std::string_view text);

// Refuses, naming the binding, a key the terminal can never send as written:
// Shift with a digit or a lower-case letter arrives as another character.
Result<void> check_binding_can_fire(std::string_view text, const BindingKey& key);

// Refuses, naming the binding and the key, a binding that would fire on a
// key the main screen keeps for itself: its command letters and "/" without
// Alt and Ctrl; the arrows, Tab, Enter and Esc without modifiers.
Result<void> check_binding_leaves_built_ins(std::string_view text, const BindingKey& key);

// Both checks above.
Result<void> check_binding_key(std::string_view text, const BindingKey& key);

}  // namespace kelvaro::config
