/*
 * Starts a node script as a child process with its standard output on a pipe, then reads lines
 * until one begins with the ready prefix. A buffer of unread bytes is shared between the
 * constructor, wait_for_line and next_line, so lines read while waiting are consumed and never
 * seen again. stop kills and reaps the child and closes the pipe; the constructor's failure paths
 * and the destructor both go through it.
 */
#include "support/node_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

// The parent's environment, copied entry by entry into the child's.
extern char** environ;

namespace kelvaro::test {

namespace {

using Clock = std::chrono::steady_clock;

// The pointers point into items, so they stay valid only while items lives unchanged; the trailing
// nullptr ends an argv or envp list.
std::vector<char*> c_strings(std::vector<std::string>& items) {
    std::vector<char*> out;
    for (auto& item : items) out.push_back(item.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

NodeProcess::NodeProcess(const std::string& script, const std::vector<std::string>& args,
                         std::string_view ready_prefix, std::chrono::milliseconds limit,
                         const std::vector<std::string>& extra_env) {
    int fds[2];
    // With O_CLOEXEC neither pipe end leaks into the child through exec; the dup2 onto stdout
    // gives the child a descriptor without that flag, so it keeps its output.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<std::string> argv{"node", script};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    auto c_argv = c_strings(argv);
    auto c_env = c_strings(env);
    // posix_spawnp searches PATH for node.
    const int rc = ::posix_spawnp(&pid_, "node", &actions, nullptr, c_argv.data(), c_env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    stdout_fd_ = fds[0];
    if (rc != 0) {
        // No child exists, so stop must not signal it; stop still closes the read end.
        pid_ = -1;
        stop();
        throw std::runtime_error("cannot start node " + script);
    }
    const auto until = Clock::now() + limit;
    // next_line returns an empty string at the deadline or at end of output, which ends the loop;
    // lines before the ready line are discarded.
    for (std::string line = next_line(until); !line.empty(); line = next_line(until)) {
        if (line.starts_with(ready_prefix)) {
            ready_line_ = line;
            return;
        }
    }
    stop();
    throw std::runtime_error(script + " did not report that it was ready");
}

NodeProcess::~NodeProcess() { stop(); }

bool NodeProcess::wait_for_line(std::string_view line, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    // Non-matching lines are consumed and dropped; the whole wait shares one deadline.
    while (Clock::now() < until)
        if (next_line(until) == line) return true;
    return false;
}

void NodeProcess::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        // A signal can interrupt waitpid with EINTR, so it is retried until the child is reaped.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    if (stdout_fd_ >= 0) ::close(stdout_fd_);
    stdout_fd_ = -1;
}

std::string NodeProcess::next_line(Clock::time_point until) {
    while (true) {
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        // The remaining time is recomputed each round, so repeated partial reads cannot outlast
        // the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return {};
        pollfd ready{stdout_fd_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left)) <= 0) {
            // A poll interrupted by a signal is retried with the time still left; a timeout or
            // poll error ends with an empty line.
            if (errno == EINTR) continue;
            return {};
        }
        char buffer[4096];
        const ssize_t got = ::read(stdout_fd_, buffer, sizeof buffer);
        // 0 means the child closed its output, and an error also ends reading with an empty line.
        if (got <= 0) return {};
        // Lines are returned without their newline; a partial line waits in pending_ for the next
        // call, e.g. "a\nb" returns "a" and keeps "b".
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace kelvaro::test
