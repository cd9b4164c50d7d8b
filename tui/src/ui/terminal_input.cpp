#include "ui/terminal_input.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kelvaro::ui {
namespace {

using Clock = KeyDecoder::Clock;

// Input found gone this many times in a row means the terminal has gone away.
constexpr int GONE_AFTER_FAILURES = 3;
constexpr std::size_t READ_CHUNK = 4096;
// Longer waits are cut to this, so that adding one to the clock cannot overflow.
constexpr std::chrono::milliseconds LONGEST_WAIT = std::chrono::hours(24);

// Milliseconds to wait until `wake`, rounded up so that the wait never ends
// just before the deadline and spins.
int wait_ms(Clock::time_point now, Clock::time_point wake) {
    if (wake <= now) return 0;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
    return static_cast<int>(std::min<decltype(wait)>(wait, 60'000));
}

constexpr std::string_view kTerminalGone = "the terminal has gone away (input closed)";

}  // namespace

model::Error terminal_gone_error() { return model::Error::io(std::string(kTerminalGone)); }

bool is_terminal_gone(const model::Error& error) {
    return error.kind() == model::ErrorKind::Io && error.text() == kTerminalGone;
}

model::Result<std::optional<KeyEvent>> TerminalInput::poll_key(std::chrono::milliseconds timeout) {
    const Clock::time_point end = Clock::now() + std::min(timeout, LONGEST_WAIT);
    for (;;) {
        Clock::time_point now = Clock::now();
        if (auto key = decoder_.next(now)) return key;
        if (now >= end) return std::nullopt;
        Clock::time_point wake = std::min(end, decoder_.deadline().value_or(end));
        pollfd request{fd_, POLLIN, 0};
        int ready = ::poll(&request, 1, wait_ms(now, wake));
        if (ready < 0) {
            if (errno == EINTR) return std::nullopt;
            return std::unexpected(model::error_from_errno(errno));
        }
        if (ready == 0) continue;
        if ((request.revents & POLLIN) != 0) {
            if (auto read = read_available(); !read) return std::unexpected(read.error());
        } else if (auto failure = count_failure(); !failure) {
            return std::unexpected(failure.error());  // POLLHUP, POLLERR or POLLNVAL without data
        }
    }
}

model::Result<void> TerminalInput::read_available() {
    char bytes[READ_CHUNK];
    ssize_t count = ::read(fd_, bytes, sizeof bytes);
    if (count > 0) {
        failures_ = 0;
        decoder_.feed(std::string_view(bytes, static_cast<std::size_t>(count)), Clock::now());
        return {};
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return {};
    if (count < 0 && errno != EIO) return std::unexpected(model::error_from_errno(errno));
    return count_failure();
}

model::Result<void> TerminalInput::count_failure() {
    if (++failures_ < GONE_AFTER_FAILURES) return {};
    return std::unexpected(terminal_gone_error());
}

}  // namespace kelvaro::ui
