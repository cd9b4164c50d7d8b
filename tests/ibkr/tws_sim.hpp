#pragma once
// The bundled TWS gateway simulator, started on free loopback ports for one
// test: the API port the adapter connects to, and the control endpoint for
// fills, drops and reading back what the simulator received.
//
// The simulator announces its two ports on two lines ("listening ..." and
// "control ..."); the shared Node child helper reports only one ready line,
// so this helper starts and reaps the child itself.

#include <sys/types.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvaro::ibkr_test {

class TwsSim {
public:
    explicit TwsSim(std::vector<std::string> extra_args = {});
    ~TwsSim();
    TwsSim(const TwsSim&) = delete;
    TwsSim& operator=(const TwsSim&) = delete;

    // "127.0.0.1:<port>" of the API port.
    const std::string& address() const { return address_; }
    // Sends one control command ({"cmd": ...}) and returns the answer; fails
    // the test when the simulator refuses it.
    nlohmann::json control(const nlohmann::json& command) const;
    // The frames the simulator received, each as its list of field texts.
    std::vector<std::vector<std::string>> frames() const;

private:
    std::string read_line(int limit_ms);
    void stop();

    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    std::string pending_;
    std::string address_;
    std::string control_url_;
};

}  // namespace kelvaro::ibkr_test
