// The TCP socket's limits: a send to a peer that stopped reading ends within
// its limit, and a shutdown from another thread ends a blocked call at once.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "tws/tcp_socket.hpp"

namespace kelvaro::tws {
namespace {

using namespace std::chrono_literals;

// A loopback listener that never accepts nor reads: the kernel completes
// the connection, and the peer's buffers fill up.
class DeafPeer {
public:
    DeafPeer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* raw = reinterpret_cast<sockaddr*>(&address);
        if (fd_ < 0 || ::bind(fd_, raw, length) != 0 || ::listen(fd_, 1) != 0 || ::getsockname(fd_, raw, &length) != 0)
            ADD_FAILURE() << "cannot listen on loopback";
        port_ = ntohs(address.sin_port);
    }
    ~DeafPeer() {
        if (fd_ >= 0) ::close(fd_);
    }
    DeafPeer(const DeafPeer&) = delete;
    DeafPeer& operator=(const DeafPeer&) = delete;

    HostPort where() const { return HostPort{"127.0.0.1", std::to_string(port_)}; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Sends more than any socket buffer holds on a thread of its own; the
// socket is shared so that the test can always end a send that hangs.
std::future<model::Result<void>> send_plenty(const std::shared_ptr<TcpSocket>& socket) {
    return std::async(std::launch::async, [socket] { return socket->send_all(std::string(64 << 20, 'x')); });
}

TEST(TcpSocketLimits, ASendToAPeerThatStopsReadingEndsWithinItsLimit) {
    DeafPeer peer;
    auto connected = TcpSocket::connect(peer.where(), 100ms);
    ASSERT_TRUE(connected) << connected.error().text();
    auto socket = std::make_shared<TcpSocket>(std::move(*connected));
    auto sent = send_plenty(socket);
    const bool ended = sent.wait_for(10s) == std::future_status::ready;
    if (!ended) socket->shutdown();  // lets the hung send return before the test ends
    ASSERT_TRUE(ended) << "the send waited for the deaf peer with no limit";
    const model::Result<void> result = sent.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "send timed out");
    // The connection may hold part of a frame: nothing more goes out on it.
    EXPECT_FALSE(socket->send_all("more"));
}

TEST(TcpSocketLimits, AShutdownEndsABlockedSendAndReceiveAtOnce) {
    DeafPeer peer;
    auto connected = TcpSocket::connect(peer.where(), 60s);
    ASSERT_TRUE(connected) << connected.error().text();
    auto socket = std::make_shared<TcpSocket>(std::move(*connected));
    auto sent = send_plenty(socket);
    auto received = std::async(std::launch::async, [socket] {
        char byte = 0;
        return socket->receive(std::span<char>(&byte, 1));
    });
    EXPECT_EQ(sent.wait_for(200ms), std::future_status::timeout) << "the send should be waiting for room";
    socket->shutdown();
    ASSERT_EQ(sent.wait_for(5s), std::future_status::ready);
    ASSERT_EQ(received.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(sent.get());
    const model::Result<std::size_t> got = received.get();
    EXPECT_TRUE(!got || *got == 0) << "a receive after the shutdown reads nothing";
}

}  // namespace
}  // namespace kelvaro::tws
