#pragma once
// A Node.js test peer from tests/net/peers/, started as a child process of
// the test. The peer binds a loopback port chosen at run time and reports it
// as "port N" on standard output. The child is killed (by its PID) and
// reaped when the owner goes away.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/node_process.hpp"

namespace kelvaro::net_test {

class PeerProcess {
public:
    // Starts `node peers/<script> args...`; throws when it does not report a port.
    explicit PeerProcess(const std::string& script, const std::vector<std::string>& args = {});

    std::uint16_t port() const { return port_; }
    // "scheme://host:port" followed by `path`.
    std::string url(std::string_view scheme, std::string_view path, std::string_view host = "127.0.0.1") const;

    // Waits up to `limit` for a line of standard output equal to `line`.
    bool wait_for_line(std::string_view line, std::chrono::milliseconds limit) {
        return process_.wait_for_line(line, limit);
    }

private:
    test::NodeProcess process_;
    std::uint16_t port_ = 0;
};

// A loopback port on which nothing listens (bound, then closed again).
std::uint16_t closed_port();

}  // namespace kelvaro::net_test
