/*
 * Runs the TWS simulator under node as a child whose stdout is a pipe, then reads that pipe until
 * the simulator prints its listening and control addresses. The object owns the PID and the read
 * end: the destructor kills and reaps the child and closes the pipe. send_control posts one JSON
 * command to the control URL.
 */
#include "tws_sim_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

extern char** environ;

namespace kelvaro::bench {
namespace {

model::Result<std::string> after_prefix(const std::string& line, const std::string& prefix) {
    if (!line.starts_with(prefix)) return std::unexpected(model::Error::config("unexpected simulator line: " + line));
    return line.substr(prefix.size());
}

}  // namespace

model::Result<std::unique_ptr<TwsSimChild>> TwsSimChild::start(const std::string& sim_script,
                                                                const std::vector<std::string>& extra_args) {
    // Port 0 lets the simulator pick a free port, which is why the address has to be read from its
    // output.
    std::vector<std::string> argv{"node", sim_script, "tws", "--port", "0", "--control"};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> c_argv;
    // c_argv points into the strings held by argv, so argv must stay alive through the spawn call;
    // the list ends with nullptr, as posix_spawnp requires.
    for (auto& item : argv) c_argv.push_back(item.data());
    c_argv.push_back(nullptr);

    std::array<int, 2> fds{};
    // O_CLOEXEC keeps both pipe ends out of the child. The exception is the dup2 copy onto stdout,
    // which does not carry the flag.
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) return std::unexpected(model::Error::config("pipe failed"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, "node", &actions, nullptr, c_argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The object is built even when the spawn failed, with PID -1, so its destructor closes the
    // read end without killing anything.
    auto child = std::make_unique<TwsSimChild>(rc == 0 ? pid : -1, fds[0]);
    if (rc != 0) return std::unexpected(model::Error::config("cannot start node for the TWS simulator"));

    auto listening = child->read_announced(20000, "listening ");
    if (!listening) return std::unexpected(listening.error());
    auto control = child->read_announced(5000, "control ");
    if (!control) return std::unexpected(control.error());
    child->address_ = *listening;
    child->control_url_ = "http://" + *control + "/__sim/control";
    return child;
}

TwsSimChild::~TwsSimChild() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (stdout_fd_ >= 0) ::close(stdout_fd_);
}

model::Result<std::string> TwsSimChild::read_announced(int limit_ms, const std::string& prefix) {
    auto line = read_line(limit_ms);
    if (!line) return std::unexpected(line.error());
    return after_prefix(*line, prefix);
}

model::Result<std::string> TwsSimChild::read_line(int limit_ms) {
    while (true) {
        // Bytes read past a newline stay in pending_, so the control line can already be buffered
        // when read_announced is called the second time.
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        pollfd ready{stdout_fd_, POLLIN, 0};
        // The limit applies to each wait, not to the whole line, so a line arriving in several
        // pieces may take longer than limit_ms in total.
        if (::poll(&ready, 1, limit_ms) <= 0) {
            return std::unexpected(model::Error::config("the TWS simulator did not announce itself"));
        }
        std::array<char, 4096> buffer{};
        const ssize_t got = ::read(stdout_fd_, buffer.data(), buffer.size());
        if (got <= 0) return std::unexpected(model::Error::config("the TWS simulator ended before it was ready"));
        pending_.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

model::Result<void> send_control(const net::HttpClient& http, const std::string& url, const std::string& command) {
    auto answer = http.send(net::HttpRequest{.method = net::HttpMethod::Post,
                                             .url = url,
                                             .headers = {{"Content-Type", "application/json"}},
                                             .body = command});
    if (!answer) return std::unexpected(model::Error::config("control " + command + ": " + answer.error().description));
    if (answer->status != 200) return std::unexpected(model::Error::config("control " + command + ": " + answer->body));
    return {};
}

}  // namespace kelvaro::bench
