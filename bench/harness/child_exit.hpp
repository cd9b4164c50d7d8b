#pragma once
// Waiting for and ending a child process of the harness, always by its PID.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace kelvaro::bench {

// Waits up to `limit` for the child `pid` to end and reaps it; its wait
// status, or nothing while it still runs.
std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds limit);

// Ends the child `pid`: SIGTERM, up to `grace` for it to exit, then SIGKILL.
// Returns its wait status.
int end_child(pid_t pid, std::chrono::milliseconds grace);

// "exit status 0", "signal 9".
std::string describe_wait_status(int status);

}  // namespace kelvaro::bench
