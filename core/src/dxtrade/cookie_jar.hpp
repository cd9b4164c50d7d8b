#pragma once
// The DXtrade session cookies, kept by the adapter itself: every answer that
// matters is merged in, and every request that needs the session sends the
// jar's header string as its Cookie header. The jar itself is not locked;
// its owner keeps it behind a mutex.
//
//     CookieJar jar;
//     jar.merge_from_response(response.headers);
//     request.headers.push_back({"Cookie", jar.to_header_string()});

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "net/header.hpp"

namespace kelvaro::dxtrade {

class CookieJar {
public:
    // "name=value" pairs joined with "; ", in name order; empty for an empty jar.
    std::string to_header_string() const;

    // Stores the cookie of every Set-Cookie header (name compared without
    // regard to case), in order: the text before the first ";", split at its
    // first "=", name and value trimmed of white space; a later cookie of the
    // same name replaces the earlier one. Headers without "=" in that first
    // piece are ignored, and attributes are never kept. Returns how many
    // Set-Cookie headers the answer carried, ignored ones included.
    std::size_t merge_from_response(const std::vector<net::Header>& headers);

    // Stores every cookie of `after` that is new or has another value than in
    // `before`: what a request made with a copy of the jar (`before`, then
    // `after` once the answer was merged) set, and nothing it left alone, so
    // that cookies merged into this jar meanwhile stay. Returns how many.
    std::size_t merge_changes(const CookieJar& before, const CookieJar& after);

    bool empty() const { return cookies_.empty(); }

private:
    // Ordered by name, so the header string is the same for the same cookies.
    std::map<std::string, std::string, std::less<>> cookies_;
};

// The cookie names of a header string as ["a", "b"]: the string split at "; "
// and each piece cut at its first "="; an empty string gives [""]. Values
// never appear in it.
std::string cookie_names_text(std::string_view header_string);

}  // namespace kelvaro::dxtrade
