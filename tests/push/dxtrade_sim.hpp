#pragma once
// The bundled DXtrade simulator, started on a free loopback port for one
// test, with its control endpoint for pushing frames, setting faults and
// reading back what it received.

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/node_process.hpp"

namespace kelvaro::push_test {

class DxTradeSim {
public:
    explicit DxTradeSim(std::vector<std::string> extra_args = {});

    const std::string& base_url() const { return base_url_; }
    // Sends one control command ({"cmd": ...}) and returns the answer; fails
    // the test when the simulator refuses it.
    nlohmann::json control(const nlohmann::json& command) const;
    // Everything the simulator recorded so far.
    std::vector<nlohmann::json> record() const;
    // Recorded entries of one kind ("http", "ws", "ws-open", "ws-close").
    std::vector<nlohmann::json> record_of(const std::string& kind) const;

private:
    std::unique_ptr<test::NodeProcess> process_;
    std::string base_url_;
};

// "[["Host","..."],...]" of a recorded request as a list of names.
std::vector<std::string> header_names(const nlohmann::json& request);
std::string header_value(const nlohmann::json& request, const std::string& name);

}  // namespace kelvaro::push_test
