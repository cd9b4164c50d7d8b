#pragma once
// WebSocket client over TCP (ws://) and TLS (wss://) on Boost.Beast.
//
// One thread uses a connection at a time. Reads keep one Beast read pending
// across calls, so a read that times out never loses or corrupts a frame that
// has partly arrived, and the connection stays usable afterwards.
//
// TLS: one process-wide context that trusts the system's certificate store;
// each connection sends SNI and checks the certificate against the host name.
// A connection whose WsTlsOptions name an extra_ca_file (only tests do) gets
// a context of its own that trusts that file's certificates in addition.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/error.hpp"
#include "net/header.hpp"

namespace kelvaro::net {

// Largest message read() accepts, set on every connection (Beast's own
// default happens to be the same, but is not part of its contract). The push
// stream sends one account's snapshots and updates (orders, positions,
// metrics, quotes); 16 MiB leaves room for snapshots far larger than any
// account's, and matches the HTTP answer limit (kMaxResponseBodyBytes). A
// larger message is refused as its frame headers arrive, before it is held in
// memory: Beast sends a close frame (code 1009) and drops the connection, and
// the read fails with "WebSocket message exceeds 16 MiB"; the connection is
// then finished as after any read error.
inline constexpr std::size_t kMaxWsMessageBytes = std::size_t{16} * 1024 * 1024;

enum class WsMessageKind { Text, Binary, Ping, Pong, Close, TimedOut };

struct WsMessage {
    WsMessageKind kind = WsMessageKind::TimedOut;
    // Text or binary data, the ping or pong payload, or the close reason.
    std::string payload;

    bool operator==(const WsMessage&) const = default;
};

struct WsTlsOptions {
    // A PEM file of certificate authorities trusted besides the system's
    // store; empty (the program's setting) trusts the system's store only.
    // Only tests set it, for their own test CA: there is no configuration
    // key or environment variable that reaches it.
    std::string extra_ca_file;
};

class WebSocketClient {
public:
    // Opens the connection and performs the upgrade. `headers` is the whole
    // upgrade request in its exact order (for example Host, Cookie, Origin,
    // Connection, Upgrade, Sec-WebSocket-Version, Sec-WebSocket-Key); the
    // Sec-WebSocket-Key entry keeps its place but carries the key this client
    // generates and checks the answer against. Headers the list leaves out
    // among Host, Upgrade, Connection, Sec-WebSocket-Key and
    // Sec-WebSocket-Version are added after it. No User-Agent is sent.
    //
    // TCP no-delay is on. A non-101 answer with a Location is followed, at
    // most three times; the Host entry then names the new host, and a Cookie
    // entry is dropped when the redirect leaves the host or goes from wss to
    // ws. `connect_timeout` bounds the whole connect, redirects included.
    //
    // Failures (URL, DNS, TCP, TLS, upgrade refused, too many redirects) are
    // WebSocket errors with this client's text. `tls` applies to wss:// (and
    // to every wss:// redirect).
    static model::Result<WebSocketClient> connect(std::string_view url, std::vector<Header> headers,
                                                  std::chrono::milliseconds connect_timeout,
                                                  const WsTlsOptions& tls = {});

    WebSocketClient(WebSocketClient&&) noexcept;
    WebSocketClient& operator=(WebSocketClient&&) noexcept;
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;
    // Drops the connection without a close frame; call close() first for a clean end.
    ~WebSocketClient();

    // Time limit of read() without argument; zero or less means no limit
    // (the initial setting).
    void set_read_timeout(std::chrono::nanoseconds timeout);

    // The next message or control frame, in arrival order, or TimedOut when
    // nothing complete arrived in time (the read stays pending; the next call
    // continues it). Ping: the automatic pong with the same payload has
    // already gone out. Close: the peer closed (its reason as payload) and the
    // close reply went out; every read after that, and after any read error
    // (for example the peer dropping the TCP connection), is an error.
    model::Result<WsMessage> read();
    model::Result<WsMessage> read(std::chrono::nanoseconds timeout);

    model::Result<void> send_text(std::string_view text);
    // Sends a pong. Pings are answered automatically as they are read, so
    // calling this for a ping that read() reported sends a second pong.
    model::Result<void> send_pong(std::string_view payload);
    // Sends a ping (payload cut to 125 bytes); the peer's pong comes back
    // through read() as a Pong message.
    model::Result<void> send_ping(std::string_view payload);
    // Sends a close frame without code or reason and waits briefly for the
    // peer's reply. An error (already closed, no reply) can be ignored: the
    // connection is finished either way, and every later read or send fails.
    model::Result<void> close();

    class Impl;

private:
    explicit WebSocketClient(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};

}  // namespace kelvaro::net
