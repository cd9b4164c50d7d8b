#pragma once
// A connected TCP socket (RAII) with name resolution, for the TWS client.

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "model/error.hpp"

namespace kelvaro::tws {

struct HostPort {
    std::string host;
    std::string port;
};

// "host:port", "[v6-address]:port"; an error names the address.
model::Result<HostPort> split_address(std::string_view address);

// How long one send may wait for room in a peer that stopped reading.
inline constexpr std::chrono::milliseconds kSendLimit = std::chrono::seconds(10);

// The socket is closed only by its destructor (or a move onto it), so its
// descriptor number is never reused while another thread still holds it;
// shutdown() may come from any thread at any time.
class TcpSocket {
public:
    // Resolves `host` and connects to the first address that accepts. The
    // error carries the system's text, e.g. "Connection refused". Every
    // send waits at most `send_limit` for the peer to take bytes.
    static model::Result<TcpSocket> connect(const HostPort& where, std::chrono::milliseconds send_limit = kSendLimit);

    TcpSocket(TcpSocket&& other) noexcept;
    TcpSocket& operator=(TcpSocket&& other) noexcept;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;
    ~TcpSocket();

    // Sends every byte. A peer that takes nothing for the send limit fails
    // it with "send timed out" and the connection is shut down, since the
    // peer may hold part of a frame.
    model::Result<void> send_all(std::string_view bytes) const;
    // Bytes read; 0 when the peer closed the connection.
    model::Result<std::size_t> receive(std::span<char> buffer) const;
    // A receive() waiting longer fails with "timed out"; zero waits forever.
    model::Result<void> set_receive_timeout(std::chrono::milliseconds timeout) const;
    // Ends both directions at once: the peer sees the close, and a blocked
    // receive() or send_all() returns. The descriptor stays open until the
    // socket is destroyed.
    void shutdown() const;

private:
    explicit TcpSocket(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace kelvaro::tws
