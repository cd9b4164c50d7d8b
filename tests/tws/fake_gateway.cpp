/*
 * Runs a scripted TWS-style server for client tests on a kernel-chosen loopback port, with one
 * background thread that accepts a single connection. The thread checks the opening bytes, sends
 * the scripted version frame, then records each request and replies with the greeting or the
 * handler's payloads. Meanwhile the test thread pushes frames, cuts the connection or reads what
 * arrived, so mutex_ guards conn_fd_, received_ and client_closed_.
 */
#include "fake_gateway.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tws/framing.hpp"
#include "tws_test_util.hpp"

namespace kelvaro::tws_test {
namespace {

// Binding port 0 lets the kernel pick a free port, which getsockname reads back into port; a bind
// or listen failure only records a non-fatal test failure.
int listen_on_loopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
        ADD_FAILURE() << "cannot listen on 127.0.0.1";
    }
    socklen_t length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    port = ntohs(addr.sin_port);
    return fd;
}

// recv may deliver fewer bytes than asked, so it loops until count bytes arrive; 0 (peer closed)
// or an error gives false.
bool read_exact(int fd, std::string& out, std::size_t count) {
    out.resize(count);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::recv(fd, out.data() + got, count - got, 0);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool read_frame(int fd, std::string& payload) {
    std::string prefix;
    if (!read_exact(fd, prefix, 4)) return false;
    std::size_t length = 0;
    // Big-endian: prefix bytes 00 00 01 02 give length 258.
    for (char c : prefix) length = (length << 8) | static_cast<unsigned char>(c);
    return read_exact(fd, payload, length);
}

std::vector<std::string> fields_of(const std::string& payload) {
    std::vector<std::string> fields;
    for (auto f : tws::split_fields(payload)) fields.emplace_back(f);
    return fields;
}

}  // namespace

int closed_port() {
    int port = 0;
    const int fd = listen_on_loopback(port);
    ::close(fd);
    return port;
}

FakeGateway::FakeGateway(Script script) : script_(std::move(script)) {
    // Listening before the thread starts means port_ is already set when address() is called.
    listen_fd_ = listen_on_loopback(port_);
    thread_ = std::thread([this] { serve(); });
}

FakeGateway::~FakeGateway() {
    // Both sockets are shut down before join so serve is not left blocked in recv or accept4.
    drop_connection();
    ::shutdown(listen_fd_, SHUT_RDWR);
    thread_.join();
    ::close(listen_fd_);
    const std::lock_guard lock(mutex_);
    if (conn_fd_ >= 0) ::close(conn_fd_);
}

// The descriptor is copied under the lock and used outside it; MSG_NOSIGNAL avoids SIGPIPE on a
// gone peer, and the result is true only if one send wrote the whole frame.
bool FakeGateway::send_bars(const std::string& bars) {
    const std::string frame = tws::encode_frame(nul_fields(bars));
    int fd = -1;
    {
        const std::lock_guard lock(mutex_);
        fd = conn_fd_;
    }
    return fd >= 0 && ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
}

void FakeGateway::push(const std::vector<std::string>& payloads) {
    for (const auto& bars : payloads) send_bars(bars);
}

void FakeGateway::push_raw(const std::string& bytes) {
    const std::lock_guard lock(mutex_);
    if (conn_fd_ >= 0) (void)::send(conn_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

bool FakeGateway::client_closed() const {
    const std::lock_guard lock(mutex_);
    return client_closed_;
}

void FakeGateway::drop_connection() {
    const std::lock_guard lock(mutex_);
    // shutdown, not close, ends the stream while conn_fd_ stays a valid descriptor; the destructor
    // closes it.
    if (conn_fd_ >= 0) ::shutdown(conn_fd_, SHUT_RDWR);
}

std::vector<std::string> FakeGateway::received() const {
    const std::lock_guard lock(mutex_);
    return received_;
}

void FakeGateway::serve() {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    {
        const std::lock_guard lock(mutex_);
        conn_fd_ = fd;
    }
    std::string opening;
    // A wrong opening ends serve without setting client_closed_; the range frame read next is not
    // checked.
    if (!read_exact(fd, opening, 4) || opening != std::string("API\0", 4)) return;
    std::string range;
    if (!read_frame(fd, range)) return;
    if (script_.version_answer.empty()) {
        drop_connection();
        return;
    }
    send_bars(script_.version_answer);
    std::string payload;
    while (read_frame(fd, payload)) {
        const auto fields = fields_of(payload);
        {
            const std::lock_guard lock(mutex_);
            received_.push_back(bar_fields(payload));
        }
        // Id 71 gets the greeting instead of the handler; cutting after it makes the next
        // read_frame fail and end the loop.
        if (!fields.empty() && fields[0] == "71") {
            push(script_.greeting);
            if (script_.close_after_greeting) drop_connection();
            continue;
        }
        if (script_.handler) push(script_.handler(fields));
    }
    const std::lock_guard lock(mutex_);
    // Also set when the loop ended because the gateway cut the connection itself.
    client_closed_ = true;
}

}  // namespace kelvaro::tws_test
