#pragma once
// URL helpers of the network layer: percent-encoding of query values and a
// small parser for the absolute URLs that the WebSocket client connects to.

#include <cstdint>
#include <string>
#include <string_view>

#include "model/error.hpp"

namespace kelvaro::net {

// Encodes `text` for use as one query value: every byte except the
// unreserved characters A-Z a-z 0-9 - . _ ~ becomes %XX (upper-case hex).
std::string percent_encode(std::string_view text);

// An absolute http, https, ws or wss URL taken apart.
struct ParsedUrl {
    std::string scheme;     // lower case: "http", "https", "ws" or "wss"
    std::string host;       // without brackets for an IPv6 literal
    std::uint16_t port = 0; // the explicit port, else the scheme's default
    bool explicit_port = false;
    std::string target;     // path and query, "/" when the URL has neither; no fragment

    bool is_tls() const { return scheme == "https" || scheme == "wss"; }
    // Host as written in a Host header: brackets around an IPv6 literal, and
    // ":port" only when the URL names the port.
    std::string authority() const;
};

// Parses an absolute URL. Refused (WebSocket error, as the WebSocket client
// is the parser's user): other schemes, an empty host, user information
// ("user@host"), a port outside 1-65535, and any space or control character,
// which could otherwise end up inside the request line.
model::Result<ParsedUrl> parse_url(std::string_view url);

// Resolves a redirect's Location against the URL that answered it. An
// absolute Location may use http/https (mapped to ws/wss) or ws/wss; a
// Location starting with "/" keeps scheme, host and port.
model::Result<ParsedUrl> resolve_redirect(const ParsedUrl& from, std::string_view location);

}  // namespace kelvaro::net
