#pragma once
// A Node.js program (a simulator or a test peer) started as a child process
// of the test. It announces itself with one line on standard output, which
// the constructor waits for. The child is killed by its PID and reaped when
// the owner goes away.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro::test {

class NodeProcess {
public:
    // Starts `node script args...` with this process's environment plus
    // `extra_env` ("NAME=value" entries) and waits up to `limit` for a line
    // of standard output that begins with `ready_prefix`; throws when none
    // comes.
    NodeProcess(const std::string& script, const std::vector<std::string>& args, std::string_view ready_prefix,
                std::chrono::milliseconds limit = std::chrono::seconds(20),
                const std::vector<std::string>& extra_env = {});
    NodeProcess(const NodeProcess&) = delete;
    NodeProcess& operator=(const NodeProcess&) = delete;
    ~NodeProcess();

    // The whole ready line.
    const std::string& ready_line() const { return ready_line_; }
    pid_t pid() const { return pid_; }
    // Waits up to `limit` for a later line of standard output equal to `line`.
    bool wait_for_line(std::string_view line, std::chrono::milliseconds limit);

private:
    void stop();
    std::string next_line(std::chrono::steady_clock::time_point until);

    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    std::string pending_;
    std::string ready_line_;
};

}  // namespace kelvaro::test
