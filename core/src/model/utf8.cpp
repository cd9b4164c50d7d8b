/*
 * Checks the bytes in one pass, one sequence at a time. An ASCII byte stands alone. A lead byte
 * sets the sequence length, its payload bits and the smallest code point that length may carry.
 * The continuation bytes are then folded in six bits at a time, and the result is range-checked.
 */
#include "model/utf8.hpp"

#include <cstdint>

namespace kelvaro::model {

namespace {
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t code = 0;
        std::uint32_t minimum = 0;
        // For example, "é" as C3 A9 gives length 2, code 0x03 and minimum 0x80; folding in A9
        // gives (0x03 << 6) | 0x29 = 0xE9, so it passes. C0 80 folds to 0, below the minimum, so
        // it is rejected as overlong.
        if ((c & 0xE0) == 0xC0) {
            length = 2, code = c & 0x1Fu, minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, code = c & 0x0Fu, minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, code = c & 0x07u, minimum = 0x10000;
        } else {
            // A stray continuation byte (0x80 to 0xBF) or a lead byte from 0xF8 up ends the check
            // here.
            return false;
        }
        if (n - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if (!is_continuation(next)) return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        // Catches overlongs, code points past U+10FFFF (F4 90 onward, or an F5 to F7 lead) and
        // UTF-16 surrogates, which no lead byte or continuation test can catch alone.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

}  // namespace kelvaro::model
