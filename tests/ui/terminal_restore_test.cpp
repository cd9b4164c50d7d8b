// The crash paths: a child process puts a pseudo-terminal into raw mode,
// arms the restore and then dies in one of the ways a program can; the
// terminal must come back with its settings and out of the full screen.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "model/trace.hpp"
#include "terminal_pty.hpp"
#include "ui/terminal_restore.hpp"

namespace kelvaro::ui {
namespace {

// The sequences the restore must send: leave the alternate screen and show the cursor.
const std::string LEAVE_ALTERNATE_SCREEN = "\x1b[?1049l";
const std::string SHOW_CURSOR = "\x1b[?25h";

// cfmakeraw clears both ICANON and ECHO, so this separates raw from cooked settings.
bool cooked(const termios& settings) { return (settings.c_lflag & ICANON) != 0 && (settings.c_lflag & ECHO) != 0; }

// Runs `die` in a child whose terminal was switched to raw mode after its
// cooked settings were armed for restoring (unless `arm` is false).
struct Outcome {
    int status;
    termios after;
    std::string output;
};

// The settings are read in the parent before the fork, so the child arms the original cooked ones.
// If `die` returns, the child exits with status 0, which the signal tests reject.
Outcome die_in_raw_mode(const std::function<void()>& die, bool arm = true) {
    test::Pty pty;
    termios before = pty.settings();
    EXPECT_TRUE(cooked(before)) << "a fresh pseudo-terminal starts cooked";
    pty.start([&] {
        install_crash_handlers();
        // Arming comes before the switch to raw mode, so the saved settings are the cooked ones.
        if (arm) arm_terminal_restore(STDOUT_FILENO, before);
        termios raw = before;
        ::cfmakeraw(&raw);
        ::tcsetattr(STDOUT_FILENO, TCSANOW, &raw);
        die();
        return 0;
    });
    int status = pty.wait();
    // The settings are read from the terminal side after the child is reaped, which shows what the
    // handler left.
    return {status, pty.settings(), pty.output()};
}

struct SignalCase {
    const char* name;
    int signal_number;
};

TEST(TerminalRestore, EveryHandledSignalRestoresAndEndsByThatSignal) {
    const SignalCase cases[] = {
        {"SIGSEGV", SIGSEGV}, {"SIGBUS", SIGBUS},   {"SIGFPE", SIGFPE},   {"SIGILL", SIGILL},
        {"SIGABRT", SIGABRT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP},   {"SIGINT", SIGINT},
    };
    for (const SignalCase& c : cases) {
        // Each case uses a fresh Pty and child, so one signal's restore cannot hide another's.
        Outcome outcome = die_in_raw_mode([&] { ::raise(c.signal_number); });
        ASSERT_TRUE(WIFSIGNALED(outcome.status)) << c.name;
        // The handler must end the process by that same signal, not by an exit code.
        EXPECT_EQ(WTERMSIG(outcome.status), c.signal_number) << c.name;
        EXPECT_TRUE(cooked(outcome.after)) << c.name;
        EXPECT_NE(outcome.output.find(LEAVE_ALTERNATE_SCREEN), std::string::npos) << c.name;
        EXPECT_NE(outcome.output.find(SHOW_CURSOR), std::string::npos) << c.name;
    }
}

TEST(TerminalRestore, ARealFaultRestores) {
    // A PROT_NONE page cannot be written, and the volatile store cannot be dropped, so the process
    // gets a real SIGSEGV rather than a raised one.
    Outcome outcome = die_in_raw_mode([] {
        // A page that may not be touched: the store faults for real.
        void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
    });
    ASSERT_TRUE(WIFSIGNALED(outcome.status));
    EXPECT_EQ(WTERMSIG(outcome.status), SIGSEGV);
    EXPECT_TRUE(cooked(outcome.after));
}

TEST(TerminalRestore, UncaughtExceptionInAnotherThreadRestoresThenAborts) {
    Outcome outcome = die_in_raw_mode([] {
        // An exception escaping a thread function calls std::terminate, which the crash handlers
        // must catch.
        std::thread([] { throw std::runtime_error("boom"); }).join();
    });
    ASSERT_TRUE(WIFSIGNALED(outcome.status));
    EXPECT_EQ(WTERMSIG(outcome.status), SIGABRT) << "the previous handler (abort) still runs";
    EXPECT_TRUE(cooked(outcome.after));
    EXPECT_NE(outcome.output.find(LEAVE_ALTERNATE_SCREEN), std::string::npos);
}

TEST(TerminalRestore, HeldTraceLinesFollowTheRestoreOnAnUncaughtException) {
    Outcome outcome = die_in_raw_mode([] {
        model::begin_holding_trace_lines();
        model::write_trace_line("[ws] held while the screen was up");
        std::thread([] { throw std::runtime_error("boom"); }).join();
    });
    std::size_t restored = outcome.output.find(LEAVE_ALTERNATE_SCREEN);
    std::size_t line = outcome.output.find("[ws] held while the screen was up");
    ASSERT_NE(restored, std::string::npos);
    ASSERT_NE(line, std::string::npos);
    // Held trace lines must appear after the screen is left, so they land on the normal screen.
    EXPECT_LT(restored, line);
}

TEST(TerminalRestore, DisarmedOrNeverArmedLeavesTheTerminalAlone) {
    Outcome never = die_in_raw_mode([] { ::raise(SIGTERM); }, false);
    // Without arming, the terminal stays raw and no leave sequence is sent.
    EXPECT_FALSE(cooked(never.after));
    EXPECT_EQ(never.output.find(LEAVE_ALTERNATE_SCREEN), std::string::npos);

    Outcome disarmed = die_in_raw_mode([] {
        disarm_terminal_restore();
        ::raise(SIGTERM);
    });
    // Disarming before the signal must leave the terminal raw as well.
    EXPECT_FALSE(cooked(disarmed.after));
}

TEST(TerminalRestore, RestoresOnlyOnce) {
    Outcome outcome = die_in_raw_mode([] {
        // Only the first call may restore. _exit then skips every exit handler, so the status
        // reports just these two results.
        bool first = restore_terminal_now();
        bool second = restore_terminal_now();
        ::_exit(first && !second ? 0 : 1);
    });
    ASSERT_TRUE(WIFEXITED(outcome.status));
    EXPECT_EQ(WEXITSTATUS(outcome.status), 0);
    EXPECT_TRUE(cooked(outcome.after));
}

}  // namespace
}  // namespace kelvaro::ui
