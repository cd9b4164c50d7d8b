// Trace lines while the screen is up: held when standard error is the
// terminal, written at once when it is a file.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "model/trace.hpp"
#include "terminal_pty.hpp"

namespace kelvaro::model {
namespace {

// Written straight to the file descriptor, so it never passes through trace holding and shows
// where the release happened.
constexpr std::string_view MARK = "<released here>";

// Runs `body` in a child whose standard error is a raw pseudo-terminal and
// returns what arrived there.
std::string terminal_stderr_of(const std::function<void()>& body) {
    // Raw output mode stops the terminal from adding CR before LF, so the text can be compared
    // byte for byte.
    ui::test::Pty pty;
    termios raw = pty.settings();
    ::cfmakeraw(&raw);  // no CR added before line ends
    ::tcsetattr(pty.slave(), TCSANOW, &raw);
    pty.start([&] {
        body();
        return 0;
    });
    int status = pty.wait();
    // A child that exits non-zero, such as through _Exit(3), fails here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return pty.output();
}

// What a test expects on the terminal: the mark, then `text`. (Built with
// append: g++ 12 warns falsely on operator+ of a string view's copy here.)
std::string after_mark(std::string_view text) {
    std::string expected(MARK);
    expected.append(text);
    return expected;
}

void mark() { (void)!::write(STDERR_FILENO, MARK.data(), MARK.size()); }

// Held lines must come out after the mark at release, in order, and later lines must go straight
// through.
TEST(TraceHolding, LinesForATerminalWaitUntilReleased) {
    std::string seen = terminal_stderr_of([] {
        // Holding starts only when standard error is a terminal; exit code 3 reports that it did
        // not.
        if (!begin_holding_trace_lines()) std::_Exit(3);
        write_trace_line("[ws] one");
        write_trace_line("[auth] two");
        mark();
        release_held_trace_lines();
        write_trace_line("[order] after");
    });
    EXPECT_EQ(seen, after_mark("[ws] one\n[auth] two\n[order] after\n"));
}

// With room for 2 lines, 5 writes keep "[ws] 4" and "[ws] 5" and report 3 dropped, with the count
// line first.
TEST(TraceHolding, KeepsTheNewestLinesAndSaysHowManyWereDropped) {
    std::string seen = terminal_stderr_of([] {
        begin_holding_trace_lines(2);
        for (const char* line : {"[ws] 1", "[ws] 2", "[ws] 3", "[ws] 4", "[ws] 5"}) write_trace_line(line);
        mark();
        release_held_trace_lines();
    });
    EXPECT_EQ(seen, after_mark(
                        "[trace] 3 earlier trace lines were dropped while the screen was up\n"
                        "[ws] 4\n[ws] 5\n"));
}

// Four threads write 100 lines each, so exactly 400 lines must come out, each whole and not mixed
// with another.
TEST(TraceHolding, LinesFromManyThreadsAreAllKeptWhole) {
    std::string seen = terminal_stderr_of([] {
        begin_holding_trace_lines();
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t)
            writers.emplace_back([t] {
                for (int i = 0; i < 100; ++i) write_trace_line("[ws] thread " + std::to_string(t) + " line");
            });
        for (auto& writer : writers) writer.join();
        release_held_trace_lines();
    });
    std::istringstream lines(seen);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_TRUE(line.starts_with("[ws] thread ") && line.ends_with(" line")) << line;
    EXPECT_EQ(count, 400);
}

// This test runs in the test process itself, with standard error sent to a file. Holding must
// refuse, and the line must already be in the file before release.
TEST(TraceHolding, AFileGetsTheLinesAsTheyHappen) {
    std::filesystem::path file = std::filesystem::temp_directory_path() / ("kelvaro-trace-" + std::to_string(::getpid()));
    int saved = ::dup(STDERR_FILENO);
    int capture = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(capture, STDERR_FILENO);
    ::close(capture);
    bool holding = begin_holding_trace_lines();
    write_trace_line("[connect] straight through");
    std::ifstream in(file);
    std::stringstream before_release;
    before_release << in.rdbuf();
    release_held_trace_lines();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::filesystem::remove(file);
    EXPECT_FALSE(holding);
    EXPECT_EQ(before_release.str(), "[connect] straight through\n");
}

// Control bytes, including ESC, BEL, CR and LF, and DEL appear as \xNN. A tab and UTF-8 text such
// as "é" pass unchanged, and the two-byte C1 character \xc2\x9b is written as \x9b.
TEST(TraceHolding, ControlCharactersFromServerTextsAreEscaped) {
    const std::string out = terminal_stderr_of([] {
        (void)begin_holding_trace_lines();
        write_trace_line("[auth] body: \x1b[2J\x1b]0;title\x07 next\r\nline\tend \xc2\x9b" "31m caf\xc3\xa9 \x7f");
        mark();
        release_held_trace_lines();
    });
    EXPECT_EQ(out, after_mark(
                       "[auth] body: \\x1b[2J\\x1b]0;title\\x07 next\\x0d\\x0aline\tend \\x9b31m caf\xc3\xa9 \\x7f\n"));
}

}  // namespace
}  // namespace kelvaro::model
