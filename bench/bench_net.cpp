// What one REST call costs the caller on loopback: a GET on a warm
// connection of a long-lived HttpClient against a GET through a fresh client
// (new TCP connection each time). The benchmark starts its own tiny HTTP/1.1
// server on a loopback port chosen at run time; it answers every request
// with a fixed 2-byte body and keeps connections open.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "net/http_client.hpp"

namespace {

using kelvaro::net::HttpClient;
using kelvaro::net::HttpClientOptions;
using kelvaro::net::HttpMethod;
using kelvaro::net::HttpRequest;

constexpr std::string_view ANSWER = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: text/plain\r\n\r\nok";

// One thread polling the listening socket and every open connection; stops
// when the owner goes away.
class LoopbackServer {
public:
    LoopbackServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 128);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer() {
        stop_ = true;
        thread_.join();
        for (const auto& connection : connections_) ::close(connection.fd);
        ::close(listener_);
    }

    std::string url(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }

private:
    struct Connection {
        int fd;
        std::string received;
    };

    void serve() {
        while (!stop_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (const auto& connection : connections_) fds.push_back({connection.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
            for (std::size_t i = fds.size(); i-- > 1;)
                if (fds[i].revents != 0 && !answer(connections_[i - 1])) {
                    ::close(connections_[i - 1].fd);
                    connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i - 1));
                }
            if ((fds[0].revents & POLLIN) != 0) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) connections_.push_back({fd, {}});
            }
        }
    }

    // Reads what arrived and answers each complete request; false once the peer is gone.
    static bool answer(Connection& connection) {
        char buffer[4096];
        const ssize_t n = ::read(connection.fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        connection.received.append(buffer, static_cast<std::size_t>(n));
        for (auto end = connection.received.find("\r\n\r\n"); end != std::string::npos;
             end = connection.received.find("\r\n\r\n")) {
            connection.received.erase(0, end + 4);
            if (::write(connection.fd, ANSWER.data(), ANSWER.size()) < 0) return false;
        }
        return true;
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<Connection> connections_;
    std::thread thread_;
};

LoopbackServer& server() {
    static LoopbackServer instance;
    return instance;
}

HttpClientOptions bench_options() { return HttpClientOptions{std::chrono::seconds(10), "kelvaro-bench"}; }

HttpRequest bench_request() {
    return HttpRequest{HttpMethod::Get, server().url("/api/users/settings"), {{"Accept", "application/json"}}, {}};
}

void BM_HttpGetWarmConnection(benchmark::State& state) {
    const HttpClient client(bench_options());
    const HttpRequest request = bench_request();
    if (!client.send(request)) state.SkipWithError("warm-up request failed");
    for (auto _ : state) {
        auto answer = client.send(request);
        if (!answer) state.SkipWithError("request failed");
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_HttpGetWarmConnection)->Unit(benchmark::kMicrosecond);

void BM_HttpGetFreshClient(benchmark::State& state) {
    const HttpRequest request = bench_request();
    for (auto _ : state) {
        const HttpClient client(bench_options());
        auto answer = client.send(request);
        if (!answer) state.SkipWithError("request failed");
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_HttpGetFreshClient)->Unit(benchmark::kMicrosecond);

}  // namespace
