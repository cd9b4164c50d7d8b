#pragma once
// The bundled TWS gateway simulator as a child process of the harness: started
// on free loopback ports with the control endpoint, killed by its PID when the
// object goes away.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "model/error.hpp"
#include "net/http_client.hpp"

namespace kelvaro::bench {

class TwsSimChild {
public:
    // Starts `node <sim_script> tws --port 0 --control <extra_args>` and waits
    // for its "listening" and "control" lines.
    static model::Result<std::unique_ptr<TwsSimChild>> start(const std::string& sim_script,
                                                              const std::vector<std::string>& extra_args);
    TwsSimChild(pid_t pid, int stdout_fd) : pid_(pid), stdout_fd_(stdout_fd) {}
    ~TwsSimChild();
    TwsSimChild(const TwsSimChild&) = delete;
    TwsSimChild& operator=(const TwsSimChild&) = delete;

    // "127.0.0.1:<port>" of the API port.
    const std::string& address() const { return address_; }
    // "http://127.0.0.1:<port>/__sim/control".
    const std::string& control_url() const { return control_url_; }

private:
    model::Result<std::string> read_line(int limit_ms);
    // The next line, which must begin with `prefix`, without it.
    model::Result<std::string> read_announced(int limit_ms, const std::string& prefix);

    pid_t pid_;
    int stdout_fd_;
    std::string pending_;
    std::string address_;
    std::string control_url_;
};

// Sends one control command (JSON text) to the simulator's control URL; an
// answer other than 200 fails with the simulator's text.
model::Result<void> send_control(const net::HttpClient& http, const std::string& url, const std::string& command);

}  // namespace kelvaro::bench
