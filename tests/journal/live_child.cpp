/*
 * Runs a program with its stdout on a pipe, so a test can read the output line by line while the
 * program works. read_line keeps bytes past the last line end in pending_ for the next call and
 * bounds the whole call by one deadline. kill_now and wait share reaped_ with the destructor,
 * which kills and reaps only a child that nothing has waited for.
 */
#include "live_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace kelvaro::journal::test_support {

namespace {

std::vector<char*> c_strings(const std::vector<std::string>& items) {
    std::vector<char*> out;
    // The const_cast only adapts to the char* arrays posix_spawn takes; the pointers stay valid
    // while items lives.
    for (const auto& item : items) out.push_back(const_cast<char*>(item.c_str()));
    out.push_back(nullptr);
    return out;
}

}  // namespace

LiveChild::LiveChild(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    auto args = c_strings(argv);
    auto envp = c_strings(env);
    // posix_spawn does no PATH search, so argv[0] must be a path to the program.
    const int spawned = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    out_fd_ = fds[0];
}

LiveChild::~LiveChild() {
    if (!reaped_) {
        kill_now();
        wait();
    }
    if (out_fd_ >= 0) ::close(out_fd_);
}

std::optional<std::string> LiveChild::read_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        // The remaining time is recomputed each turn, so time spent in earlier reads counts
        // against the same timeout.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd ready{out_fd_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return std::nullopt;
        char buffer[4096];
        const ssize_t n = ::read(out_fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // End of output gives nullopt; a partial last line stays in pending_.
        if (n <= 0) return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

void LiveChild::kill_now() {
    // No signal is sent after reaping, when the PID may belong to another process.
    if (!reaped_ && pid_ > 0) ::kill(pid_, SIGKILL);
}

int LiveChild::wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // For example, a child killed by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace kelvaro::journal::test_support
