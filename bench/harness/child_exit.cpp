/*
 * Waits for child processes by polling waitpid without blocking, every 10 ms, until a deadline on
 * the steady clock. A child is ended by SIGTERM, then a grace period, then SIGKILL with a further
 * five-second wait.
 */
#include "child_exit.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include <cerrno>
#include <thread>

namespace kelvaro::bench {

std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
        if (reaped == pid) return status;
        // An interrupted waitpid is tried again on the next pass.
        if (reaped < 0 && errno != EINTR) return -1;  // not our child (any more): nothing left to wait for
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int end_child(pid_t pid, std::chrono::milliseconds grace) {
    ::kill(pid, SIGTERM);
    if (std::optional<int> status = wait_for_exit(pid, grace)) return *status;
    ::kill(pid, SIGKILL);
    // A child still unreaped five seconds after SIGKILL gives -1.
    return wait_for_exit(pid, std::chrono::seconds(5)).value_or(-1);
}

std::string describe_wait_status(int status) {
    if (WIFEXITED(status)) return fmt::format("exit status {}", WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return fmt::format("signal {}", WTERMSIG(status));
    return fmt::format("wait status {}", status);
}

}  // namespace kelvaro::bench
