/*
 * Wraps one POSIX TCP descriptor. connect resolves the host with getaddrinfo and tries each
 * address in turn. On the first that connects it turns on keep-alive and a send time limit, and an
 * error on that limit fails the whole connect. send_all and receive retry after EINTR and turn the
 * kernel's timeouts into "timed out" errors. shutdown stops traffic from any thread while the
 * descriptor stays owned until destruction.
 */
#include "tws/tcp_socket.hpp"

#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace kelvaro::tws {
namespace {

// Lets the unique_ptr in connect free the resolver list on every return path.
struct AddrInfoFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// The error text is the system's message for the errno, e.g. "Connection refused".
model::Error system_error(int errno_value) { return model::Error::io(std::strerror(errno_value)); }

// TCP keep-alive: a peer that vanished without closing (a dropped VPN, a
// machine that went away) is noticed by the kernel after about a minute
// instead of never. Best effort: a socket without it still works.
void enable_keepalive(int fd) {
    // Thirty idle seconds and then three unanswered probes ten seconds apart come to about sixty
    // seconds.
    const int on = 1;
    const int idle_seconds = 30;
    const int interval_seconds = 10;
    const int probes = 3;
    (void)::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle_seconds, sizeof idle_seconds);
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval_seconds, sizeof interval_seconds);
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

model::Result<void> set_time_limit(int fd, int option, std::chrono::milliseconds limit) {
    const auto count = limit.count();
    timeval value{};
    // Splits milliseconds into seconds and microseconds: 1500 ms gives 1 s and 500000 µs. Zero
    // gives a zero timeval, which the socket takes as no limit.
    value.tv_sec = static_cast<time_t>(count / 1000);
    value.tv_usec = static_cast<suseconds_t>((count % 1000) * 1000);
    if (::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value) != 0) return std::unexpected(system_error(errno));
    return {};
}

}  // namespace

model::Result<HostPort> split_address(std::string_view address) {
    // Splits at the last colon, so "[::1]:7497" keeps its address whole. A colon first means an
    // empty host, and a colon last means an empty port.
    const auto colon = address.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == address.size()) {
        return std::unexpected(model::Error::io(fmt::format("invalid address \"{}\" (need host:port)", address)));
    }
    std::string_view host = address.substr(0, colon);
    // "[::1]:7497" becomes host "::1" and port "7497"; the brackets are not part of the name to
    // resolve.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return HostPort{std::string(host), std::string(address.substr(colon + 1))};
}

model::Result<TcpSocket> TcpSocket::connect(const HostPort& where, std::chrono::milliseconds send_limit) {
    addrinfo hints{};
    // AF_UNSPEC asks for both IPv4 and IPv6 addresses, tried in the resolver's order.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* raw = nullptr;
    if (const int rc = getaddrinfo(where.host.c_str(), where.port.c_str(), &hints, &raw); rc != 0) {
        return std::unexpected(model::Error::io(fmt::format("cannot resolve {}: {}", where.host, gai_strerror(rc))));
    }
    const std::unique_ptr<addrinfo, AddrInfoFree> list(raw);
    // Reported only when no entry sets errno of its own.
    int last_errno = ECONNREFUSED;
    for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
        // SOCK_CLOEXEC keeps the descriptor from leaking into processes started with exec.
        const int fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
        if (fd < 0) {
            last_errno = errno;
            continue;
        }
        // Wrapped at once, so a failed connect closes this descriptor before the next address is
        // tried.
        TcpSocket socket(fd);
        if (::connect(fd, entry->ai_addr, entry->ai_addrlen) == 0) {
            enable_keepalive(fd);
            // Failing to set the send limit fails the connect, and the destructor closes the
            // connected socket.
            if (auto limited = set_time_limit(fd, SO_SNDTIMEO, send_limit); !limited)
                return std::unexpected(limited.error());
            return socket;
        }
        last_errno = errno;
    }
    return std::unexpected(system_error(last_errno));
}

TcpSocket::TcpSocket(TcpSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

TcpSocket::~TcpSocket() {
    if (fd_ >= 0) ::close(fd_);
}

model::Result<void> TcpSocket::send_all(std::string_view bytes) const {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // that would end the process.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            // With SO_SNDTIMEO set, EAGAIN means the send limit ran out.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                shutdown();
                return std::unexpected(model::Error::io("send timed out"));
            }
            return std::unexpected(system_error(errno));
        }
        // A short send is normal; the loop goes on with the bytes not yet taken.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
}

model::Result<std::size_t> TcpSocket::receive(std::span<char> buffer) const {
    while (true) {
        const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (got >= 0) return static_cast<std::size_t>(got);
        // Unlike a send timeout, a receive timeout leaves the connection up, so the caller may
        // read again.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::unexpected(model::Error::io("timed out"));
        if (errno != EINTR) return std::unexpected(system_error(errno));
    }
}

model::Result<void> TcpSocket::set_receive_timeout(std::chrono::milliseconds timeout) const {
    return set_time_limit(fd_, SO_RCVTIMEO, timeout);
}

void TcpSocket::shutdown() const {
    // Only shut down, not closed: the descriptor number cannot be reused while other threads still
    // use it.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace kelvaro::tws
