#pragma once
// Small text builders shared by the screen, the order entry form and the
// settings editor: number formats, padding and the labels derived from records.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "config/config.hpp"
#include "model/records.hpp"
#include "ui/style.hpp"
#include "ui/text.hpp"

namespace kelvaro::app {

// Label texts of the popups: gray, and dark gray for notes.
inline ui::Span gray_span(std::string text) { return {std::move(text), ui::fg(ui::Color::Gray)}; }
inline ui::Span dark_gray_span(std::string text) { return {std::move(text), ui::fg(ui::Color::DarkGray)}; }

// A value with two decimals and its colour: green at or above zero, red
// below (NaN too), "--" in dark gray when absent.
std::pair<std::string, ui::Color> fmt_colored(std::optional<double> value);
// A value with two decimals, "--" when absent.
std::string fmt(std::optional<double> value);

// "{:.2}": two decimals, fixed notation.
std::string two_decimals(double value);
// "{:.1}": one decimal, fixed notation.
std::string one_decimal(double value);

// Number of characters (code points) of UTF-8 text; stray bytes count one each.
std::size_t char_count(std::string_view text);
// `text` padded with spaces on the right to `width` characters ("{:<N}").
std::string pad_right(std::string_view text, std::size_t width);
// `text` without the spaces at its end.
std::string_view trim_trailing_spaces(std::string_view text);
// `text` without white space at its start.
std::string_view trim_leading_space(std::string_view text);

// A quantity as a whole number for status texts: truncated toward zero,
// saturated at the 64-bit limits, not-a-number counting as 0.
std::int64_t whole_number(double value);
// A hotkey's quantity as a whole number: truncated toward zero, saturated at
// the 64-bit limits, not-a-number counting as 0, 1 when there is none.
std::int64_t whole_quantity(std::optional<double> quantity);
// The hotkey line's label of one binding, e.g. "S-!:buy×1" or "M-2:sell×2".
std::string hotkey_label(const config::HotkeyBinding& binding);

// "PAPER" when the account's paper-money flag is present and true, else "LIVE".
std::string_view paper_or_live(const model::Account& account);
// The account's code, or its id when it has none.
const std::string& account_code_or_id(const model::Account& account);

// The Time cell: the hours, minutes and seconds of an ISO-8601 text
// (bytes 11 to 18 of a text of 19 bytes or more), shorter texts whole.
std::string_view time_of_day(std::string_view time_text);

}  // namespace kelvaro::app
