/*
 * Helpers for tests that run the adapter against a TwsSim. A configuration points the IBKR broker
 * at the simulator's address, and a set of short timings keeps the stream threads quick. A
 * loopback port that refuses connections is found by binding and then closing a socket. EventLog
 * drains a broker-event receiver against a deadline, and every event it reads, matched or not, is
 * appended to seen_ in arrival order so tests can inspect the whole sequence afterwards.
 */
#include "sim_session.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace kelvaro::ibkr_test {

using Clock = std::chrono::steady_clock;

config::Config config_for(const TwsSim& sim) {
    config::Config config;
    config.broker.broker_type = config::BrokerType::Ibkr;
    config.broker.gateway_address = sim.address();
    return config;
}

ibkr::IbkrTimings fast_timings() {
    // Three checks of 20 ms each give the 60 ms between position polls that the header and the
    // stream tests count on.
    return ibkr::IbkrTimings{.ready_timeout = std::chrono::seconds(5),
                             .shutdown_check_every = std::chrono::milliseconds(20),
                             .checks_per_poll = 3,
                             .order_idle_sleep = std::chrono::milliseconds(10),
                             .time_request_every = std::chrono::milliseconds(100),
                             .stale_after = std::chrono::milliseconds(800),
                             .link_check_every = std::chrono::milliseconds(20)};
}

int closed_port() {
    // Binding to port 0 (the value-initialised sin_port) lets the kernel pick a free port, and
    // getsockname writes the chosen one back into address.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);  // NOLINT: the socket API takes sockaddr*
    if (::bind(fd, raw, length) != 0 || ::getsockname(fd, raw, &length) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    ::close(fd);  // bound but never listening: connections are refused
    // sin_port is in network byte order; ntohs turns it into the host number the configuration
    // expects.
    return ntohs(address.sin_port);
}

std::optional<model::BrokerEvent> EventLog::wait_for(const std::function<bool(const model::BrokerEvent&)>& match,
                                                     std::chrono::milliseconds limit) {
    // The remaining time is recomputed on each pass, so the receive timeouts together never run
    // past `limit`.
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        auto event = receiver_.recv_timeout(left);
        if (!event) {
            // A timeout just loops until the deadline, but Disconnected returns at once, since no
            // sender is left to send a match.
            if (event.error() == model::TryRecvError::Disconnected) return std::nullopt;
            continue;
        }
        seen_.push_back(*event);
        // seen_ keeps a copy of the matching event as well, and the caller receives the event
        // itself.
        if (match(*event)) return std::move(*event);
    }
    return std::nullopt;
}

// Every event drained meanwhile is logged; only the Disconnected error yields true, and running
// out of time yields false.
bool EventLog::wait_until_disconnected(std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        auto event = receiver_.recv_timeout(left);
        if (event) {
            seen_.push_back(std::move(*event));
        } else if (event.error() == model::TryRecvError::Disconnected) {
            return true;
        }
    }
    return false;
}

}  // namespace kelvaro::ibkr_test
