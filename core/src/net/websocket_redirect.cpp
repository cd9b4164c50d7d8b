/*
 * Rewrites the upgrade request's headers for a redirect: host and port of both URLs decide whether
 * Cookie entries survive, and every Host entry is pointed at the new authority.
 */
#include "net/websocket_redirect.hpp"

#include <algorithm>

#include "net/header_check.hpp"

namespace kelvaro::net {

namespace {

bool same_host(const ParsedUrl& a, const ParsedUrl& b) {
    return equal_ignoring_case(a.host, b.host) && a.port == b.port;
}

}  // namespace

std::vector<Header> headers_for_redirect(std::vector<Header> headers, const ParsedUrl& from, const ParsedUrl& to) {
    // Same host and port from plain to TLS keeps the cookie; TLS to plain, or any host or port
    // change, drops it.
    const bool keep_cookie = same_host(from, to) && (to.is_tls() || !from.is_tls());
    if (!keep_cookie)
        std::erase_if(headers, [](const Header& header) { return equal_ignoring_case(header.name, "Cookie"); });
    for (auto& header : headers)
        if (equal_ignoring_case(header.name, "Host")) header.value = to.authority();
    return headers;
}

}  // namespace kelvaro::net
