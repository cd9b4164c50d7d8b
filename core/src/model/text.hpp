#pragma once
// Text helpers shared by every layer: trimming, decimal numbers that fill a
// whole text, and UTF-8 (checking, upper case, typing into a field).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaro::model {

// `text` without white space (blank, tab, line ends, form feed, vertical tab)
// at either end.
std::string_view trim(std::string_view text);

// A finite decimal number that fills the whole text ("1.5", "-2", "1e3");
// nullopt for an empty text, trailing characters, "nan" or "inf".
std::optional<double> parse_decimal(std::string_view text);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Upper case of every character (simple case mapping); bytes that are not
// valid UTF-8 are kept as they are.
std::string to_upper(std::string_view text);

// The characters of UTF-8 text; bytes that are not valid UTF-8 are skipped.
std::u32string decode_utf8(std::string_view text);

// Appends a character as UTF-8; a lone surrogate or a value past U+10FFFF is
// no character and is dropped.
void append_utf8(std::string& text, char32_t ch);
// Removes the last character (a whole UTF-8 sequence) of `text`, if any.
void erase_last_utf8(std::string& text);

// `text` with every control character written as a "\xNN" escape (two
// lower-case hex digits): C0 other than tab, DEL, and C1 in its UTF-8 form
// (the escape names the second byte). Text written to a terminal or a log
// then can neither move the cursor, change the terminal's state, nor split
// itself into several lines.
std::string escape_control_characters(std::string_view text);

// Longest part of a server answer (an HTTP body, a push frame, a TWS message
// text) that goes into a log line, a trace line or an error text.
inline constexpr std::size_t kAnswerExcerptBytes = 500;

// The first 500 bytes of a server answer, so a large or hostile answer never
// floods the debug log, the trace, the message log or the status line. When
// the cut would split a UTF-8 sequence it goes before that character (the
// excerpt is then up to 3 bytes shorter). Control characters are kept: the
// writers of those outputs escape them.
std::string answer_excerpt(std::string_view answer);

}  // namespace kelvaro::model
