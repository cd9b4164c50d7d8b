/*
 * Spawns a child with its standard output redirected into a pipe and reads that pipe as lines.
 * start creates the pipe close-on-exec, dup2s the write end onto the child's stdout and keeps only
 * the read end. read_line buffers partial reads in pending_ across calls, so bytes after a
 * returned line wait for the next call. stop and the destructor end the child through end_child
 * and close the pipe; a moved-from object has pid -1, so stop does nothing on it.
 */
#include "piped_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <utility>

#include "child_exit.hpp"
#include "os_error.hpp"

extern char** environ;

namespace kelvaro::bench {
namespace {

using Clock = std::chrono::steady_clock;

// posix_spawn_file_actions_t as a value that cleans up after itself.
class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

}  // namespace

model::Result<PipedChild> PipedChild::start(const std::vector<std::string>& argv) {
    int fds[2];
    // O_CLOEXEC keeps both ends out of the child; the dup2 onto stdout yields a descriptor without
    // that flag, so of the pipe the child keeps only its stdout.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(os_error("pipe"));
    config::UniqueFd read_end(fds[0]);
    // The harness's write end closes when start returns, so read_line sees the output end once the
    // child's copy closes.
    config::UniqueFd write_end(fds[1]);

    SpawnActions actions;
    ::posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDOUT_FILENO);
    // posix_spawnp wants char* arrays, so the arguments are copied into strings whose data may be
    // handed out as mutable pointers.
    std::vector<std::string> args = argv;
    std::vector<char*> c_args;
    for (std::string& arg : args) c_args.push_back(arg.data());
    c_args.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, c_args.front(), actions.get(), nullptr, c_args.data(), environ);
    // posix_spawnp returns the error number instead of setting errno, so rc is passed to os_error.
    if (rc != 0) return std::unexpected(os_error("cannot start " + argv.front(), rc));
    return PipedChild(pid, std::move(read_end));
}

PipedChild::PipedChild(PipedChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), out_(std::move(other.out_)), pending_(std::move(other.pending_)) {}

PipedChild& PipedChild::operator=(PipedChild&& other) noexcept {
    if (this != &other) {
        // The child this object held is ended before it takes over the other's.
        stop();
        pid_ = std::exchange(other.pid_, -1);
        out_ = std::move(other.out_);
        pending_ = std::move(other.pending_);
    }
    return *this;
}

PipedChild::~PipedChild() { stop(); }

model::Result<std::string> PipedChild::read_line(std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    for (;;) {
        // A line already buffered is returned without touching the pipe.
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        // The remaining time is recomputed on every pass, so EINTR and partial reads do not extend
        // the total wait; a remainder under one millisecond truncates to 0 and times out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return std::unexpected(model::Error::io("no complete output line in time"));
        pollfd ready{out_.get(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno != EINTR) return std::unexpected(os_error("poll"));
        // Zero is a timeout of this poll and a negative value here can only be EINTR; both go back
        // to the deadline check.
        if (polled <= 0) continue;
        char chunk[4096];
        const ssize_t got = ::read(out_.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(os_error("read"));
        // Zero bytes means every write end is closed; a trailing partial line left in pending_ is
        // not returned.
        if (got == 0) return std::unexpected(model::Error::io("the output ended before a complete line"));
        pending_.append(chunk, static_cast<std::size_t>(got));
    }
}

int PipedChild::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return -1;
    const int status = end_child(std::exchange(pid_, -1), grace);
    out_.reset();
    return status;
}

}  // namespace kelvaro::bench
