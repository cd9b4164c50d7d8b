#pragma once
// A tiny TWS/Gateway stand-in on 127.0.0.1 for the client tests: it
// accepts one connection, answers the opening bytes with a version frame,
// reads startApi, sends a greeting and then answers each received request
// through a handler. Frames are written with "|" for NUL.

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvaro::tws_test {

class FakeGateway {
public:
    // Fields of a received request (id first) -> payloads to send back.
    using Handler = std::function<std::vector<std::string>(const std::vector<std::string>& fields)>;

    struct Script {
        std::string version_answer = "193|20250115 09:30:00 EST|";
        std::vector<std::string> greeting = {"15|1|DU111,DU222|", "9|1|1001|"};
        bool close_after_greeting = false;
        Handler handler;
    };

    explicit FakeGateway(Script script);
    ~FakeGateway();
    FakeGateway(const FakeGateway&) = delete;
    FakeGateway& operator=(const FakeGateway&) = delete;

    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Sends payloads unasked; cuts the connection.
    void push(const std::vector<std::string>& payloads);
    void drop_connection();
    // Writes bytes as they are, no framing (a broken stream).
    void push_raw(const std::string& bytes);
    // True once the client's side of the connection has ended.
    bool client_closed() const;
    // Every request received after the opening bytes, "|" for NUL.
    std::vector<std::string> received() const;

private:
    void serve();
    bool send_bars(const std::string& bars);

    Script script_;
    int listen_fd_ = -1;
    int conn_fd_ = -1;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> received_;
    bool client_closed_ = false;
    std::thread thread_;
};

// A port on 127.0.0.1 with nothing listening.
int closed_port();

}  // namespace kelvaro::tws_test
