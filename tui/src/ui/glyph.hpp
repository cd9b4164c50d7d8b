#pragma once
// Cutting UTF-8 text into the pieces a terminal cell can show. Text from
// servers is untrusted: control characters (C0, DEL, C1) are dropped so they
// can never reach the terminal as escape sequences, and each byte that is not
// valid UTF-8 becomes one U+FFFD.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelvaro::ui {

struct Glyph {
    std::string_view bytes;  // the code point as UTF-8 (U+FFFD for an invalid byte)
    std::uint8_t width = 0;  // terminal columns: 0 for combining marks and similar, 1 or 2 otherwise
    bool control = false;    // a control character: never drawn, width 0
};

// Decodes the code point starting at `pos` and advances `pos` past it.
// Precondition: pos < text.size().
Glyph next_glyph(std::string_view text, std::size_t& pos);

}  // namespace kelvaro::ui
