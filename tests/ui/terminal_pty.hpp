#pragma once
// A pseudo-terminal for the backend tests: a child process runs with the
// terminal side as its standard input, output and error while the test
// reads what it sent to the screen and can type into it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

namespace kelvaro::ui::test {

class Pty {
public:
    Pty(unsigned short rows = 10, unsigned short columns = 40) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0) throw std::runtime_error("cannot open the terminal side");
        winsize size{rows, columns, 0, 0};
        ::ioctl(slave_, TIOCSWINSZ, &size);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    ~Pty() {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        ::close(slave_);
        ::close(master_);
    }

    int slave() const { return slave_; }
    termios settings() const {
        termios now{};
        ::tcgetattr(slave_, &now);
        return now;
    }

    // Starts `body` in a child with the terminal side as fds 0, 1 and 2; the
    // child ends with _exit(body's result) unless the body ends it otherwise.
    void start(const std::function<int()>& body) {
        child_ = ::fork();
        if (child_ < 0) throw std::runtime_error("fork failed");
        if (child_ == 0) {
            ::setsid();
            for (int fd = 0; fd < 3; ++fd) ::dup2(slave_, fd);
            ::ioctl(0, TIOCSCTTY, 0);
            int status = 97;
            try {
                status = body();
            } catch (...) {  // never back into the test runner from the child
                status = 98;
            }
            ::_exit(status);
        }
    }

    // Reads what the child sent until `text` has appeared (or the time is up).
    bool read_until(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (output_.find(text) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) return false;
        }
        return true;
    }

    void type(const std::string& bytes) { (void)!::write(master_, bytes.data(), bytes.size()); }

    // Waits for the child to end; returns its wait status and collects the rest of its output.
    int wait() {
        int status = 0;
        ::waitpid(child_, &status, 0);
        child_ = -1;
        while (read_some(0)) {
        }
        return status;
    }

    const std::string& output() const { return output_; }

private:
    bool read_some(int timeout_ms) {
        pollfd request{master_, POLLIN, 0};
        if (::poll(&request, 1, timeout_ms) <= 0 || (request.revents & POLLIN) == 0) return false;
        char chunk[4096];
        ssize_t count = ::read(master_, chunk, sizeof chunk);
        if (count <= 0) return false;
        output_.append(chunk, static_cast<std::size_t>(count));
        return true;
    }

    int master_ = -1;
    int slave_ = -1;
    pid_t child_ = -1;
    std::string output_;
};

}  // namespace kelvaro::ui::test
