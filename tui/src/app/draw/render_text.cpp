/*
 * Text helpers built on fmt: fixed-decimal numbers, UTF-8 character counts and right padding,
 * trimming, saturating conversion of doubles to 64-bit integers, and the labels for hotkeys,
 * accounts, times and coloured values. Each function stands alone apart from a few chains:
 * pad_right counts with char_count, whole_quantity converts through whole_number, and hotkey_label
 * rewrites the key with replace_all and the action with action_text.
 */
#include "app/draw/render_text.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace kelvaro::app {

std::string two_decimals(double value) { return fmt::format("{:.2f}", value); }

std::string one_decimal(double value) { return fmt::format("{:.1f}", value); }

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (const char byte : text) {
        // Every byte that is not a UTF-8 continuation byte starts a character.
        if ((static_cast<unsigned char>(byte) & 0xC0U) != 0x80U) ++count;
    }
    return count;
}

std::string pad_right(std::string_view text, std::size_t width) {
    std::string padded(text);
    const std::size_t count = char_count(text);
    // Padding counts characters, not bytes: "é" is 2 bytes but 1 character, so a width of 3
    // appends 2 spaces. Text already at or beyond the width comes back unchanged and is never cut.
    if (count < width) padded.append(width - count, ' ');
    return padded;
}

std::string_view trim_trailing_spaces(std::string_view text) {
    const std::size_t end = text.find_last_not_of(' ');
    // An empty or all-space text gives npos, which yields an empty view.
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

std::string_view trim_leading_space(std::string_view text) {
    // Unlike trim_trailing_spaces, this skips every ASCII white-space kind, not only spaces.
    const std::size_t start = text.find_first_not_of(" \t\n\r\f\v");
    return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

std::int64_t whole_quantity(std::optional<double> quantity) { return quantity ? whole_number(*quantity) : 1; }

std::int64_t whole_number(double value) {
    if (std::isnan(value)) return 0;
    // 2^63 is exactly representable; everything at or beyond it saturates.
    constexpr double limit = 9223372036854775808.0;
    if (value >= limit) return std::numeric_limits<std::int64_t>::max();
    if (value <= -limit) return std::numeric_limits<std::int64_t>::min();
    // The checks above keep the cast within the range where it is defined, and the cast truncates
    // toward zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<std::int64_t>(value);
}

namespace {

// Builds the result by appending: an in-place replace inlines a memmove
// whose bound g++ 12 at -O3 cannot prove and warns about.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t done = 0;
    // The next search starts at `done`, past the text just replaced, so a replacement is never
    // scanned again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, done)) {
        out.append(text, done, at - done);
        out.append(to);
        done = at + from.size();
    }
    out.append(text, done, std::string::npos);
    text = std::move(out);
}

std::string action_text(const config::HotkeyBinding& binding) {
    if (binding.action == "limit_buy") return fmt::format("buy×{}", whole_quantity(binding.quantity));
    if (binding.action == "limit_sell") return fmt::format("sell×{}", whole_quantity(binding.quantity));
    if (binding.action == "close_half") return "½close";
    if (binding.action == "close_position") return "close";
    // Any other action name is shown as it stands.
    return binding.action;
}

}  // namespace

std::string hotkey_label(const config::HotkeyBinding& binding) {
    std::string key = binding.key;
    // For example, key "Shift+1" with action "limit_buy" and quantity 2.7 gives "S-1:buy×2".
    replace_all(key, "Shift+", "S-");
    replace_all(key, "Alt+", "M-");
    replace_all(key, "Ctrl+", "C-");
    return fmt::format("{}:{}", key, action_text(binding));
}

std::string_view paper_or_live(const model::Account& account) {
    return account.paper_money.value_or(false) ? "PAPER" : "LIVE";
}

const std::string& account_code_or_id(const model::Account& account) {
    // The result refers into `account`, so it is valid only while that account lives.
    return account.accountCode ? *account.accountCode : account.id;
}

std::string_view time_of_day(std::string_view time_text) {
    // Offset 11 skips a YYYY-MM-DD date and its separator, and 8 bytes take HH:MM:SS.
    return time_text.size() >= 19 ? time_text.substr(11, 8) : time_text;
}

std::pair<std::string, ui::Color> fmt_colored(std::optional<double> value) {
    if (!value) return {"--", ui::Color::DarkGray};
    // A NaN fails the comparison and is shown red like a loss.
    const ui::Color color = *value >= 0.0 ? ui::Color::Green : ui::Color::Red;
    return {two_decimals(*value), color};
}

std::string fmt(std::optional<double> value) { return value ? two_decimals(*value) : std::string("--"); }

}  // namespace kelvaro::app
