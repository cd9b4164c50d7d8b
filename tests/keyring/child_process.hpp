#pragma once
// A child process owned by a test: started with exactly the given
// environment, its standard output and error written to files, and killed
// and reaped when the owner goes away, so that no test leaves a daemon behind
// or waits on a child without a bound.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelvaro::keyring_test {

class ChildProcess {
public:
    // Starts argv[0] (searched in PATH). Its output goes to `output_prefix`
    // + ".out" and ".err"; its standard input reads `stdin_text`, then ends.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::filesystem::path& output_prefix, const std::string& stdin_text = "");
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills the process (SIGKILL ends a stopped one too) unless it has ended, and reaps it.
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    void send_signal(int signal) const;

    // Waits up to `limit` for the process to end: its exit status (128 +
    // signal number when killed), or nothing while it still runs.
    std::optional<int> wait_for(std::chrono::milliseconds limit);

    std::string out() const;
    std::string err() const;
    // The first complete line of standard output, waiting up to `limit` for it.
    std::optional<std::string> first_out_line(std::chrono::milliseconds limit) const;

private:
    std::filesystem::path out_path_;
    std::filesystem::path err_path_;
    pid_t pid_ = -1;
    std::optional<int> exit_status_;
};

// Runs a short command to its end (bounded by `limit`, then killed): exit
// status and output, or nothing when it did not end in time.
struct Finished {
    int exit_status;
    std::string out;
    std::string err;
};
std::optional<Finished> run_to_end(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                   const std::filesystem::path& output_prefix, std::chrono::milliseconds limit,
                                   const std::string& stdin_text = "");

}  // namespace kelvaro::keyring_test
