/*
 * Text helpers built on byte-level UTF-8 rules. The validator and the encoder work the sequence
 * layout by hand; upper-casing and decoding walk the text through utf8proc, character by
 * character. Bytes that do not form a character are kept by `to_upper` and dropped by
 * `decode_utf8`. Escaping and excerpt cutting work on raw bytes but respect character boundaries:
 * C1 controls are seen as their two-byte form, and a cut moves back to a lead byte.
 */
#include "model/text.hpp"

#include <utf8proc.h>

#include <charconv>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

namespace kelvaro::model {

namespace {
// Continuation bytes have the bit pattern 10xxxxxx.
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
        // The lead byte gives the sequence length, its own payload bits and the smallest code
        // point that length may encode. For example, C0 80 decodes to 0, below 0x80, and is
        // rejected as overlong.
        if ((c & 0xE0) == 0xC0) {
            length = 2, code = c & 0x1Fu, minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, code = c & 0x0Fu, minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, code = c & 0x07u, minimum = 0x10000;
        } else {
            // A stray continuation byte or a byte F8–FF cannot start a sequence.
            return false;
        }
        // A sequence cut off by the end of the text is rejected.
        if (n - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if (!is_continuation(next)) return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        // F4 90 80 80 decodes to 0x110000 and fails here, as does any surrogate (ED A0 80 gives
        // 0xD800).
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    // For "  ab \n", first is 2 and the last non-blank index is 3, so the length is 3 - 2 + 1 = 2
    // and the result is "ab". Blank-only text gives an empty view.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::optional<double> parse_decimal(std::string_view text) {
    double value = 0.0;
    const char* const end = text.data() + text.size();
    // `std::from_chars` takes no leading blank or '+', so " 1" and "+1" fail. An out-of-range
    // value fails through `error`, and "inf" or "nan", which it accepts, fail through `isfinite`.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

namespace {

// Calls `on_char` with every character of UTF-8 text and `on_stray` with every
// byte that is not part of one.
template <class OnChar, class OnStray>
void for_each_char(std::string_view text, OnChar on_char, OnStray on_stray) {
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    std::size_t at = 0;
    while (at < text.size()) {
        utf8proc_int32_t code = 0;
        const utf8proc_ssize_t length =
            utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(text.size() - at), &code);
        // For an invalid sequence, utf8proc reports a negative length; only one byte is handed
        // over as stray, so scanning resumes at the very next byte.
        if (length <= 0) {
            on_stray(text[at++]);
            continue;
        }
        on_char(code);
        at += static_cast<std::size_t>(length);
    }
}

}  // namespace

std::string to_upper(std::string_view text) {
    std::string upper;
    for_each_char(
        text, [&](utf8proc_int32_t code) { append_utf8(upper, static_cast<char32_t>(utf8proc_toupper(code))); },
        [&](char stray) { upper.push_back(stray); });
    return upper;
}

std::u32string decode_utf8(std::string_view text) {
    std::u32string characters;
    for_each_char(
        text, [&](utf8proc_int32_t code) { characters.push_back(static_cast<char32_t>(code)); }, [](char) {});
    return characters;
}

void append_utf8(std::string& text, char32_t ch) {
    const auto byte = [&text](std::uint32_t value) { text.push_back(static_cast<char>(value)); };
    const std::uint32_t c = ch;
    // U+00E9 gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9, so "é" is C3 A9.
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        byte(0xC0 | (c >> 6));
        byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        if (c >= 0xD800 && c <= 0xDFFF) return;  // a lone surrogate is no character
        byte(0xE0 | (c >> 12));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
        byte(0xF0 | (c >> 18));
        byte(0x80 | ((c >> 12) & 0x3F));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    }
}

void erase_last_utf8(std::string& text) {
    if (text.empty()) return;
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    text.erase(start);
}

std::string escape_control_characters(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // C1 controls U+0080–U+009F are C2 80 to C2 9F in UTF-8. The pre-increment consumes both
        // bytes, so U+0085 becomes "\x85".
        const bool c1 = byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c1) {
            escaped += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[++i]));
        } else if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            escaped += fmt::format("\\x{:02x}", byte);
        } else {
            escaped += text[i];
        }
    }
    return escaped;
}

std::string answer_excerpt(std::string_view answer) {
    if (answer.size() <= kAnswerExcerptBytes) return std::string(answer);
    constexpr std::size_t kLongestSequenceTail = 3;  // continuation bytes of a 4-byte character
    std::size_t end = kAnswerExcerptBytes;
    // `end` starts at the first byte that is dropped and moves back over at most 3 continuation
    // bytes. For a 4-byte character starting at byte 498, bytes 500 and 499 are continuations, so
    // the excerpt ends at 498 and keeps 498 bytes.
    while (end > kAnswerExcerptBytes - kLongestSequenceTail && is_continuation(static_cast<unsigned char>(answer[end])))
        --end;
    // Still on a continuation byte after 3 steps means no valid lead byte is near, so the plain
    // 500-byte cut is kept.
    if (is_continuation(static_cast<unsigned char>(answer[end]))) end = kAnswerExcerptBytes;  // not UTF-8: plain cut
    return std::string(answer.substr(0, end));
}

}  // namespace kelvaro::model
