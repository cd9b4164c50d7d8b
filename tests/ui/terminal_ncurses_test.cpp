// The ncurses backend in a pseudo-terminal: what it sends to the screen,
// that a repeated frame sends nothing, that keys come in, and that the
// terminal is put back afterwards.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "terminal_pty.hpp"
#include "ui/buffer.hpp"
#include "ui/ncurses_terminal.hpp"

namespace kelvaro::ui {
namespace {

using namespace std::chrono_literals;

// Written by the child straight to the terminal between steps, so the test
// can cut the output into the parts each step sent.
void mark(const char* name) { (void)!::write(STDOUT_FILENO, name, std::char_traits<char>::length(name)); }

// Returns the text strictly between the first `from` and the first `to`, or "<missing marks>" when
// either is absent or out of order, so a missing mark fails a comparison instead of throwing from
// substr. Example: "a@@1@@xy@@2@@" with "@@1@@" and "@@2@@" gives begin 1 and end 8, so substr(6,
// 2) is "xy".
std::string between(const std::string& text, const std::string& from, const std::string& to) {
    std::size_t begin = text.find(from);
    std::size_t end = text.find(to);
    if (begin == std::string::npos || end == std::string::npos || end < begin) return "<missing marks>";
    return text.substr(begin + from.size(), end - begin - from.size());
}

// Child exit statuses that name the step that went wrong.
enum Failure { OPEN = 10, SIZE = 11, DRAW = 12, KEY_Q = 13, KEY_UP = 14 };

// Runs in the child, and each failed step exits with its own Failure code. It draws a full frame,
// the same frame again, then a frame with one changed cell, with a mark after each draw. It then
// waits up to 10 s for each of the two keys the parent types.
int draw_then_read_keys() {
    auto terminal = NcursesTerminal::open(30ms);
    if (!terminal) return OPEN;
    auto size = (*terminal)->size();
    // The Pty defaults are 10 rows by 40 columns, so the backend must report exactly that area.
    if (!size || *size != Rect{0, 0, 40, 10}) return SIZE;
    Buffer frame(*size);
    frame.set_string(0, 0, "héllo 中", fg(Color::Red), 40);
    frame.set_string(0, 1, "plain", Style{}, 40);
    if (!(*terminal)->draw(frame)) return DRAW;
    mark("@@1@@");
    if (!(*terminal)->draw(frame)) return DRAW;
    mark("@@2@@");
    frame.at(5, 3).symbol = "Z";
    if (!(*terminal)->draw(frame)) return DRAW;
    mark("@@3@@");
    auto q = (*terminal)->poll_key(10s);
    if (!q || *q != KeyEvent{KeyCode::character(U'q')}) return KEY_Q;
    auto up = (*terminal)->poll_key(10s);
    if (!up || *up != KeyEvent{KeyCode::named(Key::Up)}) return KEY_UP;
    // Resets before the end mark, so the restore sequences fall between @@3@@ and @@end@@.
    terminal->reset();
    mark("@@end@@");
    return 0;
}

TEST(NcursesTerminal, DrawsChangesOnlyReadsKeysAndRestores) {
    test::Pty pty;
    pty.start([] {
        ::setenv("TERM", "xterm-256color", 1);
        return draw_then_read_keys();
    });
    // Types only after the third mark, so every draw is finished before the keys arrive.
    ASSERT_TRUE(pty.read_until("@@3@@")) << pty.output();
    // "\x1b[A" is the cursor-up sequence of xterm-style terminals, so poll_key should report
    // Key::Up after 'q'.
    pty.type("q\x1b[A");
    int status = pty.wait();
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << pty.output();

    const std::string& out = pty.output();
    // Everything up to the first mark: the setup sequences and the first full draw.
    std::string first = out.substr(0, out.find("@@1@@"));
    EXPECT_NE(first.find("\x1b[?1049h"), std::string::npos) << "alternate screen";
    EXPECT_NE(first.find("\x1b[?25l"), std::string::npos) << "cursor hidden";
    EXPECT_NE(first.find("\x1b[31mh\xc3\xa9llo"), std::string::npos) << "red UTF-8 text";
    EXPECT_NE(first.find("\xe4\xb8\xad"), std::string::npos) << "wide character";
    EXPECT_EQ(between(out, "@@1@@", "@@2@@"), "") << "an unchanged frame sends nothing";
    std::string change = between(out, "@@2@@", "@@3@@");
    EXPECT_NE(change.find('Z'), std::string::npos);
    // The bound allows a cursor move and the one cell's bytes, but rules out a redraw of the whole
    // frame.
    EXPECT_LT(change.size(), 24u) << "one changed cell sends a cursor move and the cell";
    std::string last = between(out, "@@3@@", "@@end@@");
    EXPECT_NE(last.find("\x1b[?1049l"), std::string::npos) << "alternate screen left";
    EXPECT_NE(last.find("\x1b[?25h"), std::string::npos) << "cursor shown";
    // Read from the terminal side after the child has exited, so this checks what the reset left
    // behind.
    termios after = pty.settings();
    EXPECT_NE(after.c_lflag & ICANON, 0u);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
}

int draw_bright_red() {
    auto terminal = NcursesTerminal::open();
    if (!terminal) return OPEN;
    Buffer frame(Rect{0, 0, 40, 10});
    frame.set_string(0, 0, "X", fg(Color::LightRed), 40);
    if (!(*terminal)->draw(frame)) return DRAW;
    mark("@@drawn@@");
    return 0;
}

// Under TERM=linux, LightRed must arrive as SGR 31 plus bold, never as SGR 91.
TEST(NcursesTerminal, LinuxConsoleDrawsBrightColoursAsBoldBaseColours) {
    test::Pty pty;
    pty.start([] {
        ::setenv("TERM", "linux", 1);
        return draw_bright_red();
    });
    int status = pty.wait();
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << pty.output();
    std::string frame = pty.output().substr(0, pty.output().find("@@drawn@@"));
    // The last 'X' is the drawn cell; the attributes that apply to it come before it.
    std::size_t x = frame.rfind('X');
    ASSERT_NE(x, std::string::npos);
    std::string attributes = frame.substr(0, x);
    EXPECT_NE(attributes.find("\x1b[31m"), std::string::npos) << "base red";
    // Bold may be sent as a parameter inside a longer SGR sequence or as its own sequence.
    EXPECT_TRUE(attributes.find(";1m") != std::string::npos || attributes.find("\x1b[1m") != std::string::npos)
        << "bold";
    EXPECT_EQ(attributes.find("\x1b[91m"), std::string::npos);
}

// Standard input becomes a pipe's read end only for the open call. It is put back before any
// assertion, so a failure cannot leave the test runner reading from the pipe.
TEST(NcursesTerminal, RefusesWhenNotOnATerminal) {
    int saved = ::dup(STDIN_FILENO);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    ::dup2(pipe_fds[0], STDIN_FILENO);
    auto terminal = NcursesTerminal::open();
    ::dup2(saved, STDIN_FILENO);
    for (int fd : {saved, pipe_fds[0], pipe_fds[1]}) ::close(fd);
    ASSERT_FALSE(terminal.has_value());
    EXPECT_EQ(terminal.error().render(), "IO error: standard input and output must be a terminal");
}

}  // namespace
}  // namespace kelvaro::ui
