#pragma once
// Key presses as the front end sees them.

#include <cstdint>

namespace kelvaro::ui {

enum class Key : std::uint8_t { Char, Enter, Esc, Tab, Backspace, Up, Down, Left, Right, Other };

enum Modifier : std::uint8_t { NoModifier = 0, Shift = 1, Control = 2, Alt = 4 };

struct KeyCode {
    Key key = Key::Other;
    char32_t ch = 0;  // the character for Key::Char

    static KeyCode character(char32_t c) { return {Key::Char, c}; }
    static KeyCode named(Key k) { return {k, 0}; }
    bool operator==(const KeyCode&) const = default;
};

struct KeyEvent {
    KeyCode code;
    std::uint8_t modifiers = NoModifier;  // bit set of Modifier

    bool operator==(const KeyEvent&) const = default;
};

}  // namespace kelvaro::ui
