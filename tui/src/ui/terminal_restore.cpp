#include "ui/terminal_restore.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "model/trace.hpp"

namespace kelvaro::ui {
namespace {

// CAN ends any escape sequence the screen was in the middle of writing; then
// attributes off, full scrolling region, cursor shown, bracketed paste off,
// alternate screen left.
constexpr char RESTORE_SEQUENCE[] = "\x18\x1b[0m\x1b[r\x1b[?25h\x1b[?2004l\x1b[?1049l";

// Written only by arm_terminal_restore before `armed` is set; read only by
// whoever wins the exchange of `armed`.
struct SavedTerminal {
    int fd = -1;
    termios settings{};
};
SavedTerminal saved_terminal;
std::atomic<bool> armed{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is used from signal handlers");

std::terminate_handler previous_terminate = nullptr;

// Graceful quit: while the main loop runs, SIGTERM, SIGHUP and SIGINT only
// ask it to quit (so the journal is written out); the alarm is the
// watchdog that ends the process anyway when the loop does not.
std::atomic<bool> graceful{false};
std::atomic<int> quit_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal number is set from signal handlers");
constexpr unsigned GRACEFUL_QUIT_SECONDS = 4;

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int ENDING_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};

void write_all(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // the terminal is gone: nothing left to restore
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

// Async-signal-safe: only write(2), tcsetattr(3) and atomics.
bool restore_saved_terminal() {
    if (!armed.exchange(false)) return false;
    int saved_errno = errno;
    write_all(saved_terminal.fd, RESTORE_SEQUENCE, sizeof RESTORE_SEQUENCE - 1);
    ::tcsetattr(saved_terminal.fd, TCSANOW, &saved_terminal.settings);
    errno = saved_errno;
    return true;
}

// Restores, then lets the signal take its default course: a core dump for
// the fatal ones, the end of the process for the others.
extern "C" void restore_and_reraise(int signal_number) {
    restore_saved_terminal();
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// The first ending signal while the loop runs asks it to quit; a second
// one, or one while no loop runs, ends the process at once.
extern "C" void on_ending_signal(int signal_number) {
    int none = 0;
    if (graceful.load() && quit_signal.compare_exchange_strong(none, signal_number)) {
        ::alarm(GRACEFUL_QUIT_SECONDS);
        return;
    }
    restore_and_reraise(signal_number);
}

extern "C" void on_quit_watchdog(int /*signal_number*/) {
    const int pending = quit_signal.load();
    restore_and_reraise(pending != 0 ? pending : SIGTERM);
}

void on_terminate() {
    std::fflush(stdout);
    if (restore_saved_terminal()) model::release_held_trace_lines();
    if (previous_terminate != nullptr) previous_terminate();
    std::abort();
}

void install_signal_handler(int signal_number, void (*handler)(int), int flags) {
    struct sigaction current {};
    // A signal the process was started to ignore (nohup, a background job) stays ignored.
    if (::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    ::sigaction(signal_number, &action, nullptr);
}

}  // namespace

void install_crash_handlers() {
    static const bool installed = [] {
        previous_terminate = std::set_terminate(on_terminate);
        for (int signal_number : FATAL_SIGNALS) install_signal_handler(signal_number, restore_and_reraise, SA_RESETHAND);
        for (int signal_number : ENDING_SIGNALS) install_signal_handler(signal_number, on_ending_signal, 0);
        install_signal_handler(SIGALRM, on_quit_watchdog, SA_RESETHAND);
        return true;
    }();
    (void)installed;
}

void arm_terminal_restore(int fd, const termios& saved) {
    armed.store(false);
    saved_terminal.fd = fd;
    saved_terminal.settings = saved;
    armed.store(true);
}

void disarm_terminal_restore() { armed.store(false); }

bool restore_terminal_now() { return restore_saved_terminal(); }

void begin_graceful_quit() { graceful.store(true); }

void end_graceful_quit() { graceful.store(false); }

int quit_signal_received() { return quit_signal.load(); }

void end_by_signal(int signal_number) {
    ::alarm(0);
    restore_and_reraise(signal_number);
    std::_Exit(128 + signal_number);  // only when the signal could not end the process
}

}  // namespace kelvaro::ui
