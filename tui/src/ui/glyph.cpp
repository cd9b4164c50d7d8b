/*
 * Decodes one code point with utf8proc and sorts it for drawing. Invalid input advances a single
 * byte and yields the replacement character. Control code points are marked as such, and every
 * other code point carries the column width utf8proc gives it.
 */
#include "ui/glyph.hpp"

#include <utf8proc.h>

namespace kelvaro::ui {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool is_control(utf8proc_int32_t code_point) {
    return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}

}  // namespace

Glyph next_glyph(std::string_view text, std::size_t& pos) {
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos);
    const auto remaining = static_cast<utf8proc_ssize_t>(text.size() - pos);
    utf8proc_int32_t code_point = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(bytes, remaining, &code_point);
    if (length <= 0) {
        pos += 1;
        return Glyph{.bytes = kReplacement, .width = 1};
    }
    const std::string_view piece = text.substr(pos, static_cast<std::size_t>(length));
    pos += static_cast<std::size_t>(length);
    // Control characters keep their bytes but get width 0, and set_string skips them before any
    // width check.
    if (is_control(code_point)) {
        return Glyph{.bytes = piece, .width = 0, .control = true};
    }
    return Glyph{.bytes = piece, .width = static_cast<std::uint8_t>(utf8proc_charwidth(code_point))};
}

}  // namespace kelvaro::ui
