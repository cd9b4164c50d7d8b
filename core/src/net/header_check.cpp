/*
 * Checks headers before they are sent. Names must be HTTP tokens (letters, digits and the listed
 * symbols), and values must hold no CR, LF or NUL. Headers are checked in order, and the first
 * failure comes back as text. Also gives an ASCII case-insensitive comparison.
 */
#include "net/header_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace kelvaro::net {

namespace {

bool is_token_char(unsigned char c) {
    static constexpr std::string_view EXTRA = "!#$%&'*+-.^_`|~";
    return std::isalnum(c) != 0 || EXTRA.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view name) {
    return !name.empty() &&
           std::all_of(name.begin(), name.end(), [](char c) { return is_token_char(static_cast<unsigned char>(c)); });
}

// The explicit length 3 is needed because a literal cut at its NUL would leave only CR and LF in
// the set.
bool is_line_safe(std::string_view value) { return value.find_first_of(std::string_view("\r\n\0", 3)) == value.npos; }

}  // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    // The size test comes first, so std::equal never reads past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// For example, {"X-Token", "a\r\nX: y"} gives "the value of header X-Token holds a line break or
// NUL"; a name is always checked before its value.
std::optional<std::string> find_unsendable_header(std::span<const Header> headers) {
    for (const auto& header : headers) {
        if (!is_token(header.name)) return std::string("a header name that is not a valid token");
        if (!is_line_safe(header.value))
            return fmt::format("the value of header {} holds a line break or NUL", header.name);
    }
    return std::nullopt;
}

}  // namespace kelvaro::net
