#include "tws/unescape.hpp"

#include <optional>

namespace kelvaro::tws {
namespace {

std::optional<unsigned> hex_quad(std::string_view text, std::size_t at) {
    if (text.size() < at + 6 || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const char c = text[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return std::nullopt;
        // "00e9" accumulates to 0xE9, which is 233.
        value = value * 16 + digit;
    }
    return value;
}

void append_utf8(std::string& out, unsigned code_point) {
    // 0xE9 falls in the two-byte range and is written as C3 A9.
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        // Reached only through a surrogate pair, since one escape holds at most 0xFFFF.
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

bool is_high_surrogate(unsigned value) { return value >= 0xD800 && value <= 0xDBFF; }
bool is_low_surrogate(unsigned value) { return value >= 0xDC00 && value <= 0xDFFF; }

}  // namespace

std::string unescape_unicode(std::string_view text) {
    if (text.find("\\u") == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto first = hex_quad(text, i);
        // Copying just the backslash lets the following characters be scanned as plain text on the
        // next passes.
        if (!first || is_low_surrogate(*first)) {
            out.push_back(text[i++]);
            continue;
        }
        if (!is_high_surrogate(*first)) {
            append_utf8(out, *first);
            i += 6;
            continue;
        }
        const auto second = hex_quad(text, i + 6);
        // A high surrogate without its low partner is kept as text, and a valid escape right after
        // it is still decoded on a later pass.
        if (!second || !is_low_surrogate(*second)) {
            out.push_back(text[i++]);
            continue;
        }
        append_utf8(out, 0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00));
        i += 12;
    }
    return out;
}

}  // namespace kelvaro::tws
