#pragma once
// Key presses as the front end sees them.

#include <cstdint>
#include <string>
#include <utility>

namespace kelvaro::ui {

// Paste: text the terminal delivered as one bracketed paste (in KeyEvent::text).
enum class Key : std::uint8_t { Char, Enter, Esc, Tab, Backspace, Up, Down, Left, Right, Paste, Other };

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
    std::string text;                     // the pasted text of Key::Paste

    static KeyEvent paste(std::string pasted) { return {KeyCode::named(Key::Paste), NoModifier, std::move(pasted)}; }

    bool operator==(const KeyEvent&) const = default;
};

}  // namespace kelvaro::ui
