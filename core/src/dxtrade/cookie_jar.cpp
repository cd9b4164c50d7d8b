/*
 * Keeps session cookies in a map ordered by name. merge_from_response parses Set-Cookie headers
 * into it, merge_changes folds in what a request made on a copy changed, and to_header_string
 * renders it as one Cookie header. cookie_names_text lists only the names in such a header, for
 * debug output.
 */
#include "dxtrade/cookie_jar.hpp"

#include <algorithm>

#include "model/debug_text.hpp"

namespace kelvaro::dxtrade {
namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n\f\v";

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kWhiteSpace);
    // Empty or all-white-space text gives an empty view.
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the header name is lowered before comparing, so "Set-Cookie" and "SET-COOKIE" both match.
bool is_set_cookie(std::string_view name) {
    constexpr std::string_view kSetCookie = "set-cookie";
    return name.size() == kSetCookie.size() &&
           std::equal(name.begin(), name.end(), kSetCookie.begin(), [](char a, char b) { return ascii_lower(a) == b; });
}

}  // namespace

std::string CookieJar::to_header_string() const {
    std::string header;
    for (const auto& [name, value] : cookies_) {
        if (!header.empty()) header += "; ";
        header.append(name).append("=").append(value);
    }
    return header;
}

std::size_t CookieJar::merge_from_response(const std::vector<net::Header>& headers) {
    std::size_t seen = 0;
    for (const net::Header& header : headers) {
        if (!is_set_cookie(header.name)) continue;
        ++seen;
        // find returns npos when there is no ';', and substr then keeps the whole value. For
        // example, "sid = abc; Path=/" becomes "sid = abc", which gives name "sid" and value
        // "abc".
        const std::string_view cookie = std::string_view(header.value).substr(0, header.value.find(';'));
        const std::size_t equals = cookie.find('=');
        // The header was already counted in `seen` even though it is skipped here.
        if (equals == std::string_view::npos) continue;
        cookies_.insert_or_assign(std::string(trimmed(cookie.substr(0, equals))),
                                  std::string(trimmed(cookie.substr(equals + 1))));
    }
    return seen;
}

std::size_t CookieJar::merge_changes(const CookieJar& before, const CookieJar& after) {
    std::size_t changed = 0;
    for (const auto& [name, value] : after.cookies_) {
        const auto old = before.cookies_.find(name);
        // Unchanged cookies are skipped so that a newer value merged into this jar meanwhile is
        // not overwritten by the copy. Cookies are never removed.
        if (old != before.cookies_.end() && old->second == value) continue;
        cookies_.insert_or_assign(name, value);
        ++changed;
    }
    return changed;
}

std::string cookie_names_text(std::string_view header_string) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (true) {
        // When no separator is found, substr takes the rest of the string. For example, "a=1; b=2"
        // yields "a=1" and then "b=2", giving ["a", "b"].
        const std::size_t separator = header_string.find("; ", start);
        const std::string_view piece = header_string.substr(start, separator - start);
        names.emplace_back(piece.substr(0, piece.find('=')));
        if (separator == std::string_view::npos) break;
        start = separator + 2;
    }
    return model::debug_text(names);
}

}  // namespace kelvaro::dxtrade
