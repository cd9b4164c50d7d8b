/*
 * Builds the header lists of the DXtrade requests as nested sets. switch_headers adds the CSRF
 * token to the login set, and session_headers adds the tracking id to the switch set. Each header
 * is inserted at a fixed place, so the order stays browser-like.
 */
#include "dxtrade/header_sets.hpp"

#include <algorithm>

namespace kelvaro::dxtrade {

namespace {

constexpr std::string_view ACCEPT_LANGUAGE = "en-US,en;q=0.9";
constexpr std::string_view ACCEPT_ENCODING = "gzip, deflate, br, zstd";
constexpr std::string_view JSON_CONTENT_TYPE = "application/json; charset=UTF-8";

net::Header header(std::string_view name, std::string_view value) {
    return net::Header{std::string(name), std::string(value)};
}

// Inserts `added` right after the header named `after`.
void insert_after(std::vector<net::Header>& headers, std::string_view after, net::Header added) {
    // When no header is named `after`, the new header goes at the end.
    auto at = std::find_if(headers.begin(), headers.end(), [&](const net::Header& h) { return h.name == after; });
    headers.insert(at == headers.end() ? at : at + 1, std::move(added));
}

}  // namespace

std::vector<net::Header> login_page_headers() {
    return {
        header("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8"),
        header("Accept-Language", ACCEPT_LANGUAGE),
        header("Accept-Encoding", ACCEPT_ENCODING),
        header("Sec-CH-UA", BROWSER_SEC_CH_UA),
        header("Sec-CH-UA-Mobile", "?0"),
        header("Sec-CH-UA-Platform", "\"Linux\""),
        header("Sec-Fetch-Dest", "document"),
        header("Sec-Fetch-Mode", "navigate"),
        header("Sec-Fetch-Site", "none"),
        header("Sec-Fetch-User", "?1"),
        header("Upgrade-Insecure-Requests", "1"),
    };
}

// The cookie header is taken by value and moved into the list. The set has 14 headers, so with the
// two insertions below the session set reaches 16.
std::vector<net::Header> login_headers(std::string_view base_url, std::string cookie_header) {
    return {
        header("Content-Type", JSON_CONTENT_TYPE),
        header("Accept", "*/*"),
        header("Accept-Language", ACCEPT_LANGUAGE),
        header("Accept-Encoding", ACCEPT_ENCODING),
        header("X-Requested-With", "XMLHttpRequest"),
        header("Sec-CH-UA", BROWSER_SEC_CH_UA),
        header("Sec-CH-UA-Mobile", "?0"),
        header("Sec-CH-UA-Platform", "\"Linux\""),
        header("Sec-Fetch-Dest", "empty"),
        header("Sec-Fetch-Mode", "cors"),
        header("Sec-Fetch-Site", "same-origin"),
        header("Origin", base_url),
        net::Header{"Referer", std::string(base_url) + "/"},
        net::Header{"Cookie", std::move(cookie_header)},
    };
}

std::vector<net::Header> switch_headers(std::string_view base_url, std::string_view csrf_token,
                                        std::string cookie_header) {
    auto headers = login_headers(base_url, std::move(cookie_header));
    // X-Requested-With is fifth, so the token becomes the sixth of 15 headers.
    insert_after(headers, "X-Requested-With", header("X-CSRF-Token", csrf_token));
    return headers;
}

std::vector<net::Header> session_headers(std::string_view base_url, std::string_view csrf_token,
                                         std::string_view tracking_id, std::string cookie_header) {
    auto headers = switch_headers(base_url, csrf_token, std::move(cookie_header));
    // The tracking id becomes the seventh of 16 headers, directly after the token.
    insert_after(headers, "X-CSRF-Token", header("X-Atmosphere-tracking-id", tracking_id));
    return headers;
}

// A short set without the browser headers: only the content type, the token and the cookies.
std::vector<net::Header> settings_fallback_headers(std::string_view csrf_token, std::string cookie_header) {
    return {
        header("Content-Type", JSON_CONTENT_TYPE),
        header("X-CSRF-Token", csrf_token),
        net::Header{"Cookie", std::move(cookie_header)},
    };
}

}  // namespace kelvaro::dxtrade
