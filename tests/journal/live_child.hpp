#pragma once
// A child process whose standard output is read line by line while it runs,
// so that a test can act (for example kill it) in the middle of its work.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kelvaro::journal::test_support {

class LiveChild {
public:
    // Starts argv[0] with the given environment; standard error is inherited.
    // Throws std::runtime_error when the child cannot be started.
    LiveChild(const std::vector<std::string>& argv, const std::vector<std::string>& env);
    LiveChild(const LiveChild&) = delete;
    LiveChild& operator=(const LiveChild&) = delete;
    // Kills and reaps a child that is still running.
    ~LiveChild();

    // The next line of output without its line end; nullopt at end of output
    // or when no whole line arrived within `timeout`.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    // Sends SIGKILL to the child's PID.
    void kill_now();
    // Waits for the child to end: its exit code, or 128 + the signal number.
    int wait();

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    bool reaped_ = false;
    std::string pending_;
};

}  // namespace kelvaro::journal::test_support
