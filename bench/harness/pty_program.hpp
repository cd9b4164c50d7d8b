#pragma once
// A program on a pseudo-terminal of its own, as a trader's terminal would run
// it: the harness types into the terminal's master side, and a reader thread
// takes everything the program draws off it at once, so the program never
// blocks on a full terminal buffer. The program is ended by its PID when the
// owner lets it go.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/unique_fd.hpp"
#include "model/error.hpp"

namespace kelvaro::bench {

struct TerminalSize {
    unsigned short rows = 40;
    unsigned short columns = 120;
};

class PtyProgram {
    struct Started {
        explicit Started() = default;
    };

public:
    // Starts `argv` (argv[0] is the program's path) with exactly the
    // environment `env` ("NAME=value" entries).
    static model::Result<std::unique_ptr<PtyProgram>> start(const std::vector<std::string>& argv,
                                                             const std::vector<std::string>& env,
                                                             TerminalSize size);

    // Only start() makes one.
    PtyProgram(Started, pid_t pid, config::UniqueFd master);
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;
    ~PtyProgram();

    pid_t pid() const { return pid_; }

    // Writes the bytes to the terminal, as typed keys.
    model::Result<void> type(std::string_view bytes) const;

    // Waits up to `limit` for `text` to appear in the terminal output.
    bool wait_for_output(std::string_view text, std::chrono::milliseconds limit) const;

    // The last `count` bytes of terminal output with control bytes shown as
    // blanks, for messages about a run that went wrong.
    std::string output_tail(std::size_t count) const;

    // Types `quit_key` and waits up to `grace` for the program to end; then
    // SIGTERM and SIGKILL by its PID. Returns the wait status (-1 when
    // nothing runs any more).
    int quit(std::string_view quit_key, std::chrono::milliseconds grace);

private:
    void drain(const std::stop_token& stop);

    pid_t pid_ = -1;
    config::UniqueFd master_;
    mutable std::mutex output_mutex_;
    std::string output_;  // the most recent output, at most OUTPUT_KEPT bytes
    std::jthread reader_;  // last: it stops and joins before the members it reads go away
};

}  // namespace kelvaro::bench
