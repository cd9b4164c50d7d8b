/*
 * Starts a test peer script under node and takes its port from the line the peer prints, then
 * builds URLs with that port. closed_port separately finds a loopback port with no listener.
 */
#include "net/peer_process.hpp"
#include "support/test_paths.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvaro::net_test {

namespace {

constexpr std::string_view READY_PREFIX = "port ";

}  // namespace

// The start waits up to 20 seconds for a line beginning "port ", and the rest of that line is
// parsed as the port, so "port 40123" gives 40123. std::stoi throws if the rest is not a number.
// The child also gets KELVARO_SIM_DIR.
PeerProcess::PeerProcess(const std::string& script, const std::vector<std::string>& args)
    : process_(test::source_dir() + "/tests/net/peers/" + script, args, READY_PREFIX,
               std::chrono::seconds(20), {std::string("KELVARO_SIM_DIR=") + test::sim_dir()}),
      port_(static_cast<std::uint16_t>(std::stoi(process_.ready_line().substr(READY_PREFIX.size())))) {}

std::string PeerProcess::url(std::string_view scheme, std::string_view path, std::string_view host) const {
    return std::string(scheme) + "://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
}

std::uint16_t closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port stays 0, so bind picks a free port and getsockname reads it back. Closing the socket
    // leaves nothing listening there.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace kelvaro::net_test
