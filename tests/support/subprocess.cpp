/*
 * Starts a child with posix_spawn and connects its stdin, stdout and stderr to three pipes. It
 * writes the given input, collects both outputs, and records how the child ended. run_process has
 * the child dup2 the pipe ends onto descriptors 0 to 2 and closes the parent's copies of the
 * child's ends. It then writes and closes stdin, drains both output pipes until end of file, and
 * only then waits for the child. Pipe owns its two descriptors and closes any that are still open
 * when destroyed, so an early return or an exception releases them.
 */
#include "support/subprocess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace kelvaro::test {

namespace {

// Both ends are created close-on-exec, so the child keeps only the copies that dup2 places on 0 to
// 2. An end set to -1 counts as closed, so the close calls can be repeated.
struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        read_end = fds[0];
        write_end = fds[1];
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    void close_read() {
        if (read_end >= 0) ::close(read_end);
        read_end = -1;
    }
    void close_write() {
        if (write_end >= 0) ::close(write_end);
        write_end = -1;
    }
};

// Builds the null-terminated pointer array that posix_spawn needs for argv or envp. The pointers
// point into items, so items must outlive the result.
std::vector<char*> c_strings(const std::vector<std::string>& items) {
    std::vector<char*> out;
    for (const auto& item : items) out.push_back(const_cast<char*>(item.c_str()));
    out.push_back(nullptr);
    return out;
}

// Reads both pipes to their end without letting either fill up.
void drain(Pipe& out_pipe, Pipe& err_pipe, ProcessResult& result) {
    std::array<pollfd, 2> fds{pollfd{out_pipe.read_end, POLLIN, 0}, pollfd{err_pipe.read_end, POLLIN, 0}};
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    // Counts the pipes not yet at end of file. A retired slot gets fd -1, which poll ignores.
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        // A timeout of -1 blocks until a pipe has data or hangs up. Any poll error other than
        // EINTR stops draining.
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          const std::string& stdin_text) {
    Pipe in_pipe, out_pipe, err_pipe;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe.read_end, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_pipe.write_end, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe.write_end, STDERR_FILENO);

    auto args = c_strings(argv);
    auto envp = c_strings(env);
    pid_t pid = -1;
    // args[0] is used as the program path as given, with no PATH search. envp becomes the child's
    // whole environment.
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ProcessResult result;
    // On spawn failure exit_status keeps its -1 default and err holds a marker. The Pipe
    // destructors close all six descriptors.
    if (rc != 0) {
        result.err = "spawn failed";
        return result;
    }
    // Closing the parent's copies of the child's ends lets drain see end of file once the child
    // exits.
    in_pipe.close_read();
    out_pipe.close_write();
    err_pipe.close_write();
    if (!stdin_text.empty()) {
        [[maybe_unused]] ssize_t ignored = ::write(in_pipe.write_end, stdin_text.data(), stdin_text.size());
    }
    // Closing the write end gives the child end of file on stdin, so a child that reads until end
    // of input can finish.
    in_pipe.close_write();
    // Output is read to its end before waitpid, so the child never blocks on a full pipe while the
    // parent waits for it.
    drain(out_pipe, err_pipe, result);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    // For example, a child killed by signal 9 reports 137.
    if (WIFSIGNALED(status)) result.exit_status = 128 + WTERMSIG(status);
    return result;
}

}  // namespace kelvaro::test
