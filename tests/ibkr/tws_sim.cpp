/*
 * Runs the Node TWS simulator as a child for one test and talks to it two ways. The constructor
 * spawns node with the simulator's stdout on a pipe, then reads two announcement lines to learn
 * the API address and the control URL; read_line keeps unread bytes in pending_ between calls.
 * control posts one JSON command over HTTP, and frames builds on its "record" answer. stop kills
 * and reaps the child and closes the pipe, and both the destructor and a failing constructor use
 * it.
 */
#include "tws_sim.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include <gtest/gtest.h>

#include "net/http_client.hpp"
#include "support/test_paths.hpp"

extern char** environ;

namespace kelvaro::ibkr_test {
namespace {

std::string after_prefix(const std::string& line, const std::string& prefix) {
    // The throw reaches the constructor's catch, which stops the child before passing the
    // exception on.
    if (!line.starts_with(prefix)) throw std::runtime_error("unexpected simulator line: " + line);
    return line.substr(prefix.size());
}

}  // namespace

TwsSim::TwsSim(std::vector<std::string> extra_args) {
    std::vector<std::string> argv{"node", test::sim_dir() + "/bin/kelvaro-sim.js", "tws", "--port", "0",
                                  "--control"};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> c_argv;
    // data() gives the mutable pointers the spawn call wants; they point into argv, which outlives
    // that call.
    for (auto& item : argv) c_argv.push_back(item.data());
    c_argv.push_back(nullptr);

    std::array<int, 2> fds{};
    // O_CLOEXEC keeps both pipe ends out of the child; the dup2 copy on its stdout is a new
    // descriptor without the flag, so it is the only one inherited.
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const int rc = ::posix_spawnp(&pid_, "node", &actions, nullptr, c_argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    stdout_fd_ = fds[0];
    if (rc != 0) {
        // -1 keeps stop from killing a process that never started, while stop still closes the
        // read end.
        pid_ = -1;
        stop();
        throw std::runtime_error("cannot start the TWS simulator");
    }
    try {
        // The first line gets 20 s because it waits for Node to start; the second follows right
        // after it, so 5 s is enough.
        address_ = after_prefix(read_line(20000), "listening ");
        control_url_ = "http://" + after_prefix(read_line(5000), "control ") + "/__sim/control";
    } catch (...) {
        stop();
        throw;
    }
}

TwsSim::~TwsSim() { stop(); }

void TwsSim::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        // waitpid is retried when a signal interrupts it, so the child is always reaped.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    if (stdout_fd_ >= 0) ::close(stdout_fd_);
    stdout_fd_ = -1;
}

std::string TwsSim::read_line(int limit_ms) {
    while (true) {
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        pollfd ready{stdout_fd_, POLLIN, 0};
        // The limit applies to each wait for more output, not to the whole call.
        if (::poll(&ready, 1, limit_ms) <= 0) throw std::runtime_error("the TWS simulator did not announce itself");
        std::array<char, 4096> buffer{};
        const ssize_t got = ::read(stdout_fd_, buffer.data(), buffer.size());
        if (got <= 0) throw std::runtime_error("the TWS simulator ended before it was ready");
        pending_.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

nlohmann::json TwsSim::control(const nlohmann::json& command) const {
    const net::HttpClient client(net::HttpClientOptions{.timeout = std::chrono::seconds(10)});
    auto answer = client.send(net::HttpRequest{.method = net::HttpMethod::Post,
                                               .url = control_url_,
                                               .headers = {{"Content-Type", "application/json"}},
                                               .body = command.dump()});
    if (!answer) {
        ADD_FAILURE() << "control " << command.dump() << ": " << answer.error().to_error().render();
        return nlohmann::json::object();
    }
    // A body that is not JSON makes parse throw.
    auto parsed = nlohmann::json::parse(answer->body);
    // A missing "ok" counts as a refusal.
    if (!parsed.value("ok", false)) ADD_FAILURE() << "control " << command.dump() << ": " << answer->body;
    return parsed;
}

std::vector<std::vector<std::string>> TwsSim::frames() const {
    std::vector<std::vector<std::string>> out;
    const nlohmann::json answer = control({{"cmd", "record"}});
    // Missing entries give an empty list; only entries of kind "frame" are kept.
    for (const auto& entry : answer.value("entries", nlohmann::json::array()))
        if (entry.value("kind", "") == "frame") out.push_back(entry["fields"].get<std::vector<std::string>>());
    return out;
}

}  // namespace kelvaro::ibkr_test
