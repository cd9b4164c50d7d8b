#pragma once
// Key presses read from a terminal's input file descriptor: raw bytes
// waited for with poll() and decoded by the KeyDecoder.

#include <chrono>
#include <optional>

#include "model/error.hpp"
#include "ui/key.hpp"
#include "ui/key_decoder.hpp"

namespace kelvaro::ui {

// The error of input that is gone: the terminal hung up or was closed.
model::Error terminal_gone_error();
bool is_terminal_gone(const model::Error& error);

class TerminalInput {
public:
    // Reads `fd`, which stays owned by the caller.
    explicit TerminalInput(int fd, std::chrono::milliseconds escape_delay = ESCAPE_DELAY)
        : fd_(fd), decoder_(escape_delay) {}

    // Waits at most `timeout` for one key press. A signal that interrupts the
    // wait (such as a window resize) ends it early with no key. Input that is
    // gone (end of file, EIO or a hang-up, several times in a row) is an
    // error, so that a vanished terminal ends the program instead of spinning.
    model::Result<std::optional<KeyEvent>> poll_key(std::chrono::milliseconds timeout);

private:
    // Reads what is there into the decoder; an error once the input is gone.
    model::Result<void> read_available();
    model::Result<void> count_failure();

    int fd_;
    KeyDecoder decoder_;
    int failures_ = 0;  // reads in a row that found the input gone
};

}  // namespace kelvaro::ui
