/*
 * Runs a program under forkpty and talks to it through the master descriptor. A reader thread
 * started in the constructor drains the master into a bounded output_ buffer under output_mutex_,
 * which wait_for_output and output_tail read from the caller's thread, while type writes to the
 * same descriptor directly. The destructor ends the child before it stops and joins the reader.
 * quit tries the program's own quit key before falling back to signals.
 */
#include "pty_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "child_exit.hpp"
#include "os_error.hpp"

namespace kelvaro::bench {
namespace {

// Once output passes 256 KiB it is cut back to its newest 128 KiB, so trimming happens about once
// per 128 KiB instead of on every chunk.
constexpr std::size_t OUTPUT_KEPT = 256 * 1024;

std::vector<char*> c_strings(std::vector<std::string>& items) {
    std::vector<char*> pointers;
    for (std::string& item : items) pointers.push_back(item.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

model::Result<std::unique_ptr<PtyProgram>> PtyProgram::start(const std::vector<std::string>& argv,
                                                             const std::vector<std::string>& env,
                                                             TerminalSize size) {
    // Everything the child needs is prepared before the fork: after it, the
    // child may only call async-signal-safe functions until exec.
    std::vector<std::string> args = argv;
    std::vector<std::string> environment = env;
    std::vector<char*> c_args = c_strings(args);
    std::vector<char*> c_env = c_strings(environment);
    // winsize lists rows before columns; the pixel sizes are left at 0.
    winsize window{size.rows, size.columns, 0, 0};

    int master = -1;
    // With nullptr for the name and terminal settings, the child's standard input, output and
    // error are the new terminal's slave side with default settings.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &window);
    if (pid < 0) return std::unexpected(os_error("forkpty"));
    // execve does not search PATH, so argv[0] must be a path; 127 is the exit status when it
    // cannot be run.
    if (pid == 0) {
        ::execve(c_args.front(), c_args.data(), c_env.data());
        ::_exit(127);
    }
    config::UniqueFd master_fd(master);
    // The flag keeps the master out of programs the harness starts later.
    if (::fcntl(master_fd.get(), F_SETFD, FD_CLOEXEC) != 0) {
        // The error is built before end_child so errno from fcntl is read before calls inside
        // end_child can change it.
        const model::Error error = os_error("fcntl on the terminal");
        end_child(pid, std::chrono::seconds(2));
        return std::unexpected(error);
    }
    return std::make_unique<PtyProgram>(Started{}, pid, std::move(master_fd));
}

PtyProgram::PtyProgram(Started, pid_t pid, config::UniqueFd master)
    : pid_(pid), master_(std::move(master)), reader_([this](const std::stop_token& stop) { drain(stop); }) {}

PtyProgram::~PtyProgram() {
    if (pid_ > 0) end_child(std::exchange(pid_, -1), std::chrono::seconds(2));
    reader_.request_stop();
    if (reader_.joinable()) reader_.join();
}

void PtyProgram::drain(const std::stop_token& stop) {
    char chunk[8192];
    while (!stop.stop_requested()) {
        pollfd ready{master_.get(), POLLIN, 0};
        // The 50 ms timeout bounds how long a stop request can go unnoticed while no output
        // arrives.
        const int polled = ::poll(&ready, 1, 50);
        if (polled < 0 && errno != EINTR) return;
        if (polled <= 0) continue;
        const ssize_t got = ::read(master_.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        // Whatever the cause, the reader stops here and output_ keeps what was already read.
        if (got <= 0) return;  // EIO: the terminal side has no process left
        std::lock_guard lock(output_mutex_);
        output_.append(chunk, static_cast<std::size_t>(got));
        // For example, at 262,145 bytes, 131,073 are erased, leaving the newest 131,072.
        if (output_.size() > OUTPUT_KEPT) output_.erase(0, output_.size() - OUTPUT_KEPT / 2);
    }
}

model::Result<void> PtyProgram::type(std::string_view bytes) const {
    while (!bytes.empty()) {
        // A write may take only part of the bytes, so the loop writes the remainder until none is
        // left.
        const ssize_t written = ::write(master_.get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return std::unexpected(os_error("write to the terminal"));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

bool PtyProgram::wait_for_output(std::string_view text, std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        {
            std::lock_guard lock(output_mutex_);
            // The whole retained buffer is searched each time, so text that drain has trimmed away
            // can no longer match.
            if (output_.find(text) != std::string::npos) return true;
        }
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string PtyProgram::output_tail(std::size_t count) const {
    std::string tail;
    {
        std::lock_guard lock(output_mutex_);
        // min keeps the start at 0 when fewer than count bytes are held.
        tail = output_.substr(output_.size() - std::min(count, output_.size()));
    }
    // Control bytes, escape included, become blanks, so escape sequences leave their printable
    // tail behind as plain text.
    std::replace_if(tail.begin(), tail.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; },
                    ' ');
    return tail;
}

int PtyProgram::quit(std::string_view quit_key, std::chrono::milliseconds grace) {
    if (pid_ <= 0) return -1;
    // pid_ is cleared first so the destructor does not end the same child again.
    const pid_t pid = std::exchange(pid_, -1);
    if (type(quit_key)) {
        // A failed write or no exit within grace falls through to end_child.
        if (std::optional<int> status = wait_for_exit(pid, grace)) return *status;
    }
    return end_child(pid, std::chrono::seconds(2));
}

}  // namespace kelvaro::bench
