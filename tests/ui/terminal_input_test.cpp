// Reading keys from a file descriptor: a pipe stands in for the terminal.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "ui/terminal_input.hpp"

namespace kelvaro::ui {
namespace {

using namespace std::chrono_literals;

// A pipe stands in for the terminal: type writes to one end, and TerminalInput reads the other.
class TerminalInputTest : public ::testing::Test {
protected:
    // O_CLOEXEC keeps the pipe ends from being inherited by any process started during the test.
    void SetUp() override { ASSERT_EQ(::pipe2(fds_, O_CLOEXEC), 0); }
    void TearDown() override {
        ::close(fds_[0]);
        close_writer();
    }
    // All bytes go out in one write, so the reader can see them as a single read.
    void type(const std::string& bytes) { ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    void close_writer() {
        if (fds_[1] >= 0) ::close(fds_[1]);
        // Marking the end closed makes the second call from TearDown skip it, rather than close
        // the number again after it may have been reused.
        fds_[1] = -1;
    }
    int reader() const { return fds_[0]; }

private:
    int fds_[2] = {-1, -1};
};

TEST_F(TerminalInputTest, NoInputIsNoKey) {
    TerminalInput input(reader());
    // poll_key returns an error-or-value. A value holding nullopt means the timeout passed with no
    // key and no error.
    auto key = input.poll_key(20ms);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*key, std::nullopt);
}

TEST_F(TerminalInputTest, KeysOfOneReadComeOneByOne) {
    TerminalInput input(reader());
    type("q\x1b[A\x1b" "b");
    EXPECT_EQ(input.poll_key(1s).value(), (KeyEvent{KeyCode::character(U'q')}));
    // The later keys were already read and decoded, so a zero wait still returns them.
    EXPECT_EQ(input.poll_key(0ms).value(), (KeyEvent{KeyCode::named(Key::Up)}));
    EXPECT_EQ(input.poll_key(0ms).value(), (KeyEvent{KeyCode::character(U'b'), Alt}));
}

TEST_F(TerminalInputTest, LoneEscArrivesAfterTheEscapeDelayWithinOneWait) {
    TerminalInput input(reader(), 30ms);
    type("\x1b");
    // A single 10s wait yields the Esc once the 30ms escape delay has passed, rather than
    // returning with no key.
    EXPECT_EQ(input.poll_key(10s).value(), (KeyEvent{KeyCode::named(Key::Esc)}));
}

TEST_F(TerminalInputTest, AnyTimeoutWorksUpToTheLongestOne) {
    TerminalInput input(reader());
    type("x");
    // The largest duration a caller can pass must still return the key that is already waiting.
    EXPECT_EQ(input.poll_key(std::chrono::milliseconds::max()).value(), (KeyEvent{KeyCode::character(U'x')}));
}

TEST_F(TerminalInputTest, ClosedInputIsAnErrorNotASpin) {
    TerminalInput input(reader());
    type("x");
    close_writer();
    // End of input is reported only after the bytes before it have been decoded.
    EXPECT_EQ(input.poll_key(1s).value(), (KeyEvent{KeyCode::character(U'x')})) << "what was typed still counts";
    auto gone = input.poll_key(10s);
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().render(), "IO error: the terminal has gone away (input closed)");
    EXPECT_TRUE(is_terminal_gone(gone.error()));
    // Other IO errors are not classed as the terminal going away.
    EXPECT_FALSE(is_terminal_gone(model::Error::io("Bad file descriptor")));
}

// A pseudo-terminal whose other end closes, as an SSH drop or a closed
// window leaves it: poll reports a hang-up and read fails with EIO.
TEST(TerminalInputHangUp, AClosedPseudoTerminalIsATerminalGone) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // posix_openpt, grantpt and unlockpt must succeed in that order before ptsname's slave device
    // can be opened.
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    termios raw{};
    ASSERT_EQ(::tcgetattr(slave, &raw), 0);
    ::cfmakeraw(&raw);  // keys come one by one, as the program sets its terminal
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
    TerminalInput input(slave);
    ASSERT_EQ(::write(master, "k", 1), 1);
    EXPECT_EQ(input.poll_key(1s).value(), (KeyEvent{KeyCode::character(U'k')}));
    ::close(master);
    const auto gone = input.poll_key(10s);
    ::close(slave);
    ASSERT_FALSE(gone.has_value());
    EXPECT_TRUE(is_terminal_gone(gone.error())) << gone.error().render();
}

}  // namespace
}  // namespace kelvaro::ui
