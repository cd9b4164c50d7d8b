#pragma once
// A child process whose standard output the harness reads line by line (the
// simulator announces its port that way). Its standard error stays the
// harness's. The child is ended by its PID when the owner lets it go.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "config/unique_fd.hpp"
#include "model/error.hpp"

namespace kelvaro::bench {

class PipedChild {
public:
    // Starts argv[0], looked up in PATH, with this process's environment.
    static model::Result<PipedChild> start(const std::vector<std::string>& argv);

    PipedChild(PipedChild&& other) noexcept;
    PipedChild& operator=(PipedChild&& other) noexcept;
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;
    ~PipedChild();

    pid_t pid() const { return pid_; }

    // The next line of standard output without its line end; an error when
    // none is complete within `limit` or the output ends first.
    model::Result<std::string> read_line(std::chrono::milliseconds limit);

    // SIGTERM, then SIGKILL after `grace`; returns the wait status (-1 when
    // nothing runs any more).
    int stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

private:
    PipedChild(pid_t pid, config::UniqueFd out) : pid_(pid), out_(std::move(out)) {}

    pid_t pid_ = -1;
    config::UniqueFd out_;
    std::string pending_;
};

}  // namespace kelvaro::bench
