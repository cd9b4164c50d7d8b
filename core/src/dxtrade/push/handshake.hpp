#pragma once
// Opening the push connection of a freshly logged-in DXtrade session and
// reading its first burst of messages into a new state:
//
//     auto opened = handshake(base_url, jar.to_header_string());
//     if (!opened) return std::unexpected(opened.error());
//     // opened->state, opened->tracking_id, opened->connection
//
// From the connect on nothing fails the handshake: a connection that breaks
// while the first messages are collected is returned as it is, and the
// stream thread reports the failure at its first read.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "model/error.hpp"
#include "model/state.hpp"
#include "net/header.hpp"
#include "net/websocket_client.hpp"

namespace kelvaro::dxtrade {

struct HandshakeTimings {
    // How long the first messages are collected when no account list comes.
    std::chrono::nanoseconds collect = std::chrono::seconds(12);
    // How long reading goes on once the account list has arrived.
    std::chrono::nanoseconds settle = std::chrono::seconds(3);
    // Read time-out of the connection while collecting and settling.
    std::chrono::nanoseconds read_timeout = std::chrono::seconds(15);
    // Limit on connecting and upgrading, redirects included.
    std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
};

struct OpenedPush {
    model::AppState state;
    std::string tracking_id;  // empty when no frame carried one
    net::WebSocketClient connection;
};

// "https://" → "wss://", then "http://" → "ws://", everywhere in the text.
std::string websocket_base(std::string_view base_url);
// The connector URL with tracking id "0".
std::string connector_url(std::string_view base_url);
// The text after the first "://" (all of it when there is none), up to the first "/".
std::string push_host(std::string_view base_url);
// The upgrade headers in their exact order; the key entry's value is
// replaced by the WebSocket client's own random key.
std::vector<net::Header> upgrade_headers(std::string_view base_url, std::string_view cookie_header);

model::Result<OpenedPush> handshake(std::string_view base_url, std::string_view cookie_header,
                                    const HandshakeTimings& timings = {});

// Sets the read time-out of the connection; there is nothing to fail.
void set_read_timeout(net::WebSocketClient& connection, std::int64_t seconds, std::int64_t nanoseconds);

}  // namespace kelvaro::dxtrade
