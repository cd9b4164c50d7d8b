#pragma once
// Leaving the full-screen mode on every way out of the process.
//
// The normal ways out (quit, an error from the main loop) restore the
// terminal through the backend's destructor. For the others (an uncaught
// exception in any thread, a fatal signal, SIGTERM, SIGHUP, SIGINT) the
// handlers installed here restore it in an async-signal-safe way: they
// write precomputed escape sequences (attributes off, full scrolling region,
// cursor shown, alternate screen left) and put back the terminal settings
// saved before raw mode with tcsetattr.
//
// Process-wide state, kept minimal on purpose: the saved terminal settings
// with their file descriptor, a flag that says whether they are to be
// restored (an atomic, so that a handler and the backend never both restore),
// and the terminate handler that was installed before ours.

#include <termios.h>

namespace kelvaro::ui {

// Installs, once per process, the terminate handler (restores, prints the
// held trace lines, then runs the previous handler) and the handlers of
// SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT (restore, then re-raise with the
// default action) and SIGTERM, SIGHUP, SIGINT (restore, then end the process
// by the signal's default action).
void install_crash_handlers();

// From now on a crash restores `fd` to `saved` (the settings before raw mode).
void arm_terminal_restore(int fd, const termios& saved);

// The backend restored the terminal itself: the handlers have nothing to do.
void disarm_terminal_restore();

// Restores the terminal when armed and disarms; true when it did. Safe to
// call from a signal handler.
bool restore_terminal_now();

// Graceful quit, while the main loop runs: the first SIGTERM, SIGHUP or
// SIGINT only records the signal (quit_signal_received() tells which) and
// starts a 4 s watchdog; the loop then quits cleanly (the order journal is
// written out) and ends the process with end_by_signal, so the exit status
// still says which signal ended it. A second signal, or the watchdog, ends
// the process at once, the terminal restored first.
void begin_graceful_quit();
void end_graceful_quit();
int quit_signal_received();
// Restores the terminal and ends the process by `signal_number`'s default action.
[[noreturn]] void end_by_signal(int signal_number);

}  // namespace kelvaro::ui
