/*
 * Spells single values as TOML text. toml_string walks the input one UTF-8 sequence at a time: it
 * escapes single bytes through append_escaped, copies multi-byte sequences unchanged, and gives up
 * at the first malformed sequence. toml_float prints the shortest decimal that reads back as the
 * same double, then makes sure it is spelled as a float.
 */
#include "config/toml_text.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace kelvaro::config {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `text` (no
// overlong forms, no surrogates, nothing above U+10FFFF), or 0.
std::size_t utf8_sequence_length(std::string_view text) {
    // Callers pass non-empty text, because byte(0) below is read without a bounds check.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The bounds check makes a sequence cut off at the end of the text return 0 instead of reading
    // past it.
    auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
    unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    // Lead bytes 0xC0 and 0xC1 fall outside this range because they could only encode values below
    // 0x80; for example, C2 80 is U+0080, the first valid two-byte form.
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) return 0;
        // E0 followed by a byte below A0 would encode a value below U+0800, which already fits in
        // two bytes.
        if (lead == 0xE0 && byte(1) < 0xA0) return 0;  // overlong
        if (lead == 0xED && byte(1) > 0x9F) return 0;  // surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
        if (lead == 0xF0 && byte(1) < 0x90) return 0;  // overlong
        if (lead == 0xF4 && byte(1) > 0x8F) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

void append_escaped(std::string& out, char c) {
    switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: break;
    }
    auto code = static_cast<unsigned char>(c);
    if (code < 0x20 || code == 0x7F)
        out += fmt::format("\\u{:04X}", code);
    else
        out += c;
}

}  // namespace

std::optional<std::string> toml_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    while (!text.empty()) {
        std::size_t length = utf8_sequence_length(text);
        // One bad sequence rejects the whole text rather than writing part of it.
        if (length == 0) return std::nullopt;
        if (length == 1)
            append_escaped(out, text.front());
        else
            out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    out += '"';
    return out;
}

std::string toml_float(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    // Without a precision, to_chars gives the shortest text that round-trips, and 64 bytes is more
    // than that ever needs.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // For example, 3.0 prints as "3" and becomes "3.0", while 1e300 prints as "1e+300" and stays
    // as it is because it has an exponent.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace kelvaro::config
