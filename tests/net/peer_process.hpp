#pragma once
// A Node.js test peer from tests/net/peers/, started as a child process of
// the test. The peer binds a loopback port chosen at run time and reports it
// as "port N" on standard output. The child is killed (by its PID) and
// reaped when the owner goes away.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro::net_test {

class PeerProcess {
public:
    // Starts `node peers/<script> args...`; throws when it does not report a port.
    explicit PeerProcess(const std::string& script, const std::vector<std::string>& args = {});
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    ~PeerProcess();

    std::uint16_t port() const { return port_; }
    // "scheme://host:port" followed by `path`.
    std::string url(std::string_view scheme, std::string_view path, std::string_view host = "127.0.0.1") const;

    // Waits up to `limit` for a line of standard output equal to `line`.
    bool wait_for_line(std::string_view line, std::chrono::milliseconds limit);

private:
    void stop();
    // The next line of standard output, or empty when none came in time.
    std::string next_line(std::chrono::steady_clock::time_point until);

    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    std::string pending_;
    std::uint16_t port_ = 0;
};

// A loopback port on which nothing listens (bound, then closed again).
std::uint16_t closed_port();

}  // namespace kelvaro::net_test
