#include "simulator.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string_view>

namespace kelvaro::bench {
namespace {

constexpr std::string_view LISTENING = "listening 127.0.0.1:";

bool is_port(std::string_view text) {
    // At most five digits, such as 54321; the value is not checked against the highest port
    // number.
    return !text.empty() && text.size() <= 5 &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

model::Result<Simulator> start_simulator(const std::string& script, const std::string& user,
                                         const std::filesystem::path& password_file) {
    auto process = PipedChild::start({"node", script, "dxtrade", "--port", "0", "--control", "--tick-ms", "0",
                                      "--user", user, "--password-file", password_file.string()});
    if (!process) return std::unexpected(process.error());
    // The simulator has up to 20 seconds to print its first line.
    auto line = process->read_line(std::chrono::seconds(20));
    if (!line) return std::unexpected(model::Error::io("the simulator did not start: " + line.error().render()));
    if (!line->starts_with(LISTENING) || !is_port(std::string_view(*line).substr(LISTENING.size()))) {
        return std::unexpected(model::Error::io("unexpected first line from the simulator: " + *line));
    }
    std::string base_url = "http://" + line->substr(std::string_view("listening ").size());
    return Simulator{std::move(*process), std::move(base_url)};
}

}  // namespace kelvaro::bench
