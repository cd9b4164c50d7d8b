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

class TcpSocket {
public:
    // Resolves `host` and connects to the first address that accepts. The
    // error carries the system's text, e.g. "Connection refused".
    static model::Result<TcpSocket> connect(const HostPort& where);

    TcpSocket(TcpSocket&& other) noexcept;
    TcpSocket& operator=(TcpSocket&& other) noexcept;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;
    ~TcpSocket();

    model::Result<void> send_all(std::string_view bytes) const;
    // Bytes read; 0 when the peer closed the connection.
    model::Result<std::size_t> receive(std::span<char> buffer) const;
    // A receive() waiting longer fails with "timed out"; zero waits forever.
    model::Result<void> set_receive_timeout(std::chrono::milliseconds timeout) const;
    // Ends both directions; a blocked receive() returns.
    void shutdown() const;

private:
    explicit TcpSocket(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace kelvaro::tws
