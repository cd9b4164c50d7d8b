/*
 * Starts a test's child process with posix_spawnp, feeding its standard input from a pipe and
 * sending its standard output and error to files named from a prefix. wait_for polls waitpid and
 * records the status once; send_signal and the destructor read that record, so a child reaped by
 * wait_for is not signalled again. out, err and first_out_line reread the files on each call, and
 * run_to_end combines start, bounded wait and output.
 */
#include "keyring/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kelvaro::keyring_test {

namespace {

using namespace std::chrono_literals;

// Builds the NULL-terminated array posix_spawnp takes; the pointers borrow the strings, so `items`
// must outlive the result.
std::vector<char*> c_strings(const std::vector<std::string>& items) {
    std::vector<char*> out;
    for (const auto& item : items) out.push_back(const_cast<char*>(item.c_str()));
    out.push_back(nullptr);
    return out;
}

std::string read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A child killed by SIGKILL (9) gives 137; a normal exit gives its exit code.
int status_code(int status) {
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

// Closes the descriptors it holds when the spawn is done.
struct SpawnFds {
    int stdin_read = -1;
    int stdin_write = -1;
    int out = -1;
    int err = -1;
    // Runs on every exit from the constructor, including throws, so no descriptor leaks; the child
    // keeps its own dup2 copies.
    ~SpawnFds() {
        for (int fd : {stdin_read, stdin_write, out, err})
            if (fd >= 0) ::close(fd);
    }
};

int open_output(const std::filesystem::path& path) {
    // O_TRUNC empties output from an earlier run with the same prefix; O_CLOEXEC leaves the child
    // only the dup2 copies.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path.string());
    return fd;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const std::filesystem::path& output_prefix, const std::string& stdin_text)
    : out_path_(output_prefix.string() + ".out"), err_path_(output_prefix.string() + ".err") {
    SpawnFds fds;
    int pipe_fds[2];
    // Both ends are close-on-exec, so when the parent's write end closes, the child's input ends
    // after stdin_text.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    fds.stdin_read = pipe_fds[0];
    fds.stdin_write = pipe_fds[1];
    fds.out = open_output(out_path_);
    fds.err = open_output(err_path_);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds.stdin_read, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds.out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds.err, STDERR_FILENO);
    auto args = c_strings(argv);
    auto envp = c_strings(env);
    const int rc = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv.at(0));

    // Short texts only (a password): they fit in the pipe's buffer.
    if (!stdin_text.empty()) {
        [[maybe_unused]] ssize_t ignored = ::write(fds.stdin_write, stdin_text.data(), stdin_text.size());
    }
}

ChildProcess::~ChildProcess() {
    // An already reaped child is left alone. Otherwise it is killed and waited for, retrying
    // waitpid when a signal interrupts it, so no zombie is left.
    if (pid_ <= 0 || exit_status_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

void ChildProcess::send_signal(int signal) const {
    if (!exit_status_) ::kill(pid_, signal);
}

// Polls waitpid with WNOHANG every 10 ms until the deadline; the first status seen is kept, so
// later calls return it at once, and a zero limit still checks once.
std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!exit_status_) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            exit_status_ = status_code(status);
        } else if (done < 0 && errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        } else if (std::chrono::steady_clock::now() >= until) {
            break;
        } else {
            std::this_thread::sleep_for(10ms);
        }
    }
    return exit_status_;
}

std::string ChildProcess::out() const { return read_whole(out_path_); }
std::string ChildProcess::err() const { return read_whole(err_path_); }

// A line counts only once its newline is in the file; the newline is left out of the result.
std::optional<std::string> ChildProcess::first_out_line(std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::string text = out();
        if (auto end = text.find('\n'); end != std::string::npos) return text.substr(0, end);
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

std::optional<Finished> run_to_end(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                   const std::filesystem::path& output_prefix, std::chrono::milliseconds limit,
                                   const std::string& stdin_text) {
    ChildProcess child(argv, env, output_prefix, stdin_text);
    auto status = child.wait_for(limit);
    // On timeout the child's destructor kills and reaps it as this function returns.
    if (!status) return std::nullopt;
    return Finished{*status, child.out(), child.err()};
}

}  // namespace kelvaro::keyring_test
