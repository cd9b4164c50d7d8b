/*
 * Parses hotkey texts such as "Ctrl+Shift+x" into a key plus a bit mask of modifiers, then checks
 * that the binding can fire and does not take a key the screens already use. parse_binding_key
 * reads the key after the last "+" and ORs in one bit for each modifier before it.
 * check_binding_key runs the firing check before the built-in check, so only the first failure is
 * reported. Every error quotes the original text.
 */
#include "config/hotkey_key.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

namespace kelvaro::config {
namespace {

using model::Error;

// Named keys accepted as the last piece; bare_key_text maps a key back to its text through the
// same table.
constexpr std::array<std::pair<std::string_view, BindingKeyName>, 8> kKeyNames{{
    {"Enter", BindingKeyName::Enter},
    {"Esc", BindingKeyName::Esc},
    {"Tab", BindingKeyName::Tab},
    {"Backspace", BindingKeyName::Backspace},
    {"Up", BindingKeyName::Up},
    {"Down", BindingKeyName::Down},
    {"Left", BindingKeyName::Left},
    {"Right", BindingKeyName::Right},
}};

// The main screen's command letters: they act on the letter without Alt and
// Ctrl, so a binding that fires on the bare letter would never be reached
// (or would shadow the command).
constexpr std::string_view kCommandLetters = "abcdgjklqorstx";

// The named keys the main screen (and every form and popup) uses without modifiers.
constexpr std::array kBuiltInNames{BindingKeyName::Up,  BindingKeyName::Down,  BindingKeyName::Left,
                                   BindingKeyName::Right, BindingKeyName::Tab, BindingKeyName::Enter,
                                   BindingKeyName::Esc};

Error key_error(std::string_view text, std::string_view what) {
    return Error::config(fmt::format("hotkey \"{}\": {}", text, what));
}

Result<std::uint8_t> modifier_bit(std::string_view text, std::string_view piece) {
    if (piece == "Shift") return kBindingShift;
    if (piece == "Alt") return kBindingAlt;
    if (piece == "Ctrl") return kBindingCtrl;
    return std::unexpected(
        key_error(text, fmt::format("unknown modifier \"{}\" (the modifiers are Shift, Alt and Ctrl)", piece)));
}

Result<BindingKey> key_piece(std::string_view text, std::string_view piece) {
    // Any single printable ASCII character except space is its own key; a space must be written
    // "Space".
    if (piece.size() == 1 && piece.front() > ' ' && piece.front() < '\x7f')
        return BindingKey{BindingKeyName::Character, static_cast<char32_t>(piece.front()), 0};
    if (piece == "Space") return BindingKey{BindingKeyName::Character, U' ', 0};
    for (const auto& [name, key] : kKeyNames)
        if (piece == name) return BindingKey{key, 0, 0};
    return std::unexpected(key_error(text, fmt::format("unknown key \"{}\"", piece)));
}

// The text of a key as a binding would write it without modifiers.
std::string bare_key_text(const BindingKey& key) {
    if (key.name == BindingKeyName::Character) {
        if (key.character == U' ') return "Space";
        // Characters from key_piece are all ASCII, so the single-byte cast keeps them unchanged.
        return std::string(1, static_cast<char>(key.character));
    }
    for (const auto& [name, named] : kKeyNames)
        if (named == key.name) return std::string(name);
    // A named key missing from the table gives an empty text.
    return {};
}

bool is_built_in(const BindingKey& key) {
    if (key.name == BindingKeyName::Character) {
        // A character binding also fires on the character without its Shift.
        const bool bare = (key.modifiers & (kBindingAlt | kBindingCtrl)) == 0;
        // Example: "q" and "Shift+q" both count as the command q, while "Alt+q" does not, because
        // Alt or Ctrl makes the binding no longer bare.
        const bool command = key.character == U'/' ||
                             (key.character < 0x80 && kCommandLetters.find(static_cast<char>(key.character)) !=
                                                          std::string_view::npos);
        return bare && command;
    }
    // A named key collides only when it has no modifiers, so "Shift+Up" is allowed but "Up" is
    // not.
    if (key.modifiers != 0) return false;
    for (const BindingKeyName name : kBuiltInNames)
        if (name == key.name) return true;
    return false;
}

}  // namespace

Result<BindingKey> parse_binding_key(std::string_view text) {
    if (text.empty()) return std::unexpected(key_error(text, "no key"));
    // The key is what follows the last "+", or "+" itself written last ("Alt++").
    std::size_t key_start = 0;
    // Example: "Alt++" gives key_start 4, so the key is "+" and the modifiers are "Alt"; a lone
    // "+" keeps key_start 0 and is the key itself.
    if (text.size() >= 2 && text.ends_with("++")) {
        key_start = text.size() - 1;
    } else if (text != "+") {
        const std::size_t plus = text.rfind('+');
        // With no "+", rfind gives npos and npos + 1 wraps to 0, which never equals a non-empty
        // size, so plain keys pass; "Ctrl+" fails here.
        if (plus + 1 == text.size()) return std::unexpected(key_error(text, "no key after the last \"+\""));
        if (plus != std::string_view::npos) key_start = plus + 1;
    }
    auto key = key_piece(text, text.substr(key_start));
    // A failed key, or a text with no modifiers, returns here.
    if (!key || key_start == 0) return key;
    // Drops the "+" before the key: "Ctrl+Shift+x" leaves "Ctrl+Shift".
    const std::string_view modifiers = text.substr(0, key_start - 1);
    // The "<=" makes the loop read the piece after the final "+". An empty piece, from a leading
    // "+" as in "+x" or from "++" in the middle, fails as an unknown modifier. A repeated modifier
    // just sets the same bit again.
    for (std::size_t start = 0; start <= modifiers.size();) {
        const std::size_t plus = std::min(modifiers.find('+', start), modifiers.size());
        auto bit = modifier_bit(text, modifiers.substr(start, plus - start));
        if (!bit) return std::unexpected(bit.error());
        key->modifiers = static_cast<std::uint8_t>(key->modifiers | *bit);
        start = plus + 1;
    }
    return key;
}

Result<void> check_binding_can_fire(std::string_view text, const BindingKey& key) {
    // Only Shift together with a character is checked; every other combination passes.
    if ((key.modifiers & kBindingShift) == 0 || key.name != BindingKeyName::Character) return {};
    const char32_t ch = key.character;
    // Example: "Shift+1" is rejected because that keypress arrives as the shifted character, never
    // as Shift with the digit.
    if (ch >= U'0' && ch <= U'9')
        return std::unexpected(key_error(
            text, fmt::format("can never fire: the terminal sends Shift+{} as the character above the digit "
                              "(bind that one, such as \"Shift+!\" for Shift+1)",
                              static_cast<char>(ch))));
    if (ch >= U'a' && ch <= U'z') {
        // Example: "Shift+a" gives upper 'A', and the message suggests "Shift+A".
        const char upper = static_cast<char>(ch - U'a' + U'A');
        return std::unexpected(key_error(
            text, fmt::format("can never fire: the terminal sends Shift+{} as \"{}\" (bind \"Shift+{}\")",
                              static_cast<char>(ch), upper, upper)));
    }
    return {};
}

Result<void> check_binding_leaves_built_ins(std::string_view text, const BindingKey& key) {
    if (!is_built_in(key)) return {};
    return std::unexpected(key_error(text, fmt::format("collides with the built-in key \"{}\"", bare_key_text(key))));
}

Result<void> check_binding_key(std::string_view text, const BindingKey& key) {
    if (auto fires = check_binding_can_fire(text, key); !fires) return fires;
    return check_binding_leaves_built_ins(text, key);
}

}  // namespace kelvaro::config
