/*
 * Runs the Node simulator as a child process and talks to it over HTTP. The constructor starts it
 * on port 0 and waits for its "listening " line, whose remainder becomes the base URL. control
 * posts a JSON command to /__sim/control, and record and record_of read the simulator's log back
 * through that same endpoint. The two free helpers read the header list of one recorded request.
 */
#include "push/dxtrade_sim.hpp"

#include <gtest/gtest.h>

#include "net/http_client.hpp"
#include "support/test_paths.hpp"

namespace kelvaro::push_test {

DxTradeSim::DxTradeSim(std::vector<std::string> extra_args) {
    // Port 0 lets the simulator pick a free port; caller arguments go after these defaults.
    std::vector<std::string> args{"dxtrade", "--port", "0", "--control", "--tick-ms", "0"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    process_ = std::make_unique<test::NodeProcess>(test::sim_dir() + "/bin/kelvaro-sim.js", args,
                                                   "listening ");
    // The ready line's text after "listening " is used as host and port, so the base URL points at
    // the port the simulator chose.
    base_url_ = "http://" + process_->ready_line().substr(std::string("listening ").size());
}

nlohmann::json DxTradeSim::control(const nlohmann::json& command) const {
    const net::HttpClient client(net::HttpClientOptions{.timeout = std::chrono::seconds(10)});
    auto answer = client.send(net::HttpRequest{.method = net::HttpMethod::Post,
                                               .url = base_url_ + "/__sim/control",
                                               .headers = {{"Content-Type", "application/json"}},
                                               .body = command.dump()});
    // A failed send fails the test without stopping it, and the empty object makes callers find no
    // keys.
    if (!answer) {
        ADD_FAILURE() << "control " << command.dump() << ": " << answer.error().to_error().render();
        return nlohmann::json::object();
    }
    return nlohmann::json::parse(answer->body);
}

std::vector<nlohmann::json> DxTradeSim::record() const {
    const nlohmann::json answer = control({{"cmd", "record"}});
    // An answer without "entries", including the empty object from a failed control call, gives an
    // empty list.
    if (!answer.contains("entries")) return {};
    return answer["entries"].get<std::vector<nlohmann::json>>();
}

std::vector<nlohmann::json> DxTradeSim::record_of(const std::string& kind) const {
    std::vector<nlohmann::json> out;
    for (auto& entry : record())
        if (entry.value("kind", "") == kind) out.push_back(entry);
    return out;
}

std::vector<std::string> header_names(const nlohmann::json& request) {
    std::vector<std::string> names;
    // Each recorded header is a [name, value] pair.
    for (const auto& header : request["headers"]) names.push_back(header[0].get<std::string>());
    return names;
}

// The first exact, case-sensitive match wins; an absent header gives an empty string, the same as
// an empty value.
std::string header_value(const nlohmann::json& request, const std::string& name) {
    for (const auto& header : request["headers"])
        if (header[0].get<std::string>() == name) return header[1].get<std::string>();
    return {};
}

}  // namespace kelvaro::push_test
