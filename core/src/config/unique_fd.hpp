#pragma once
// Owns one open file descriptor and closes it when dropped.

#include <unistd.h>

#include <utility>

namespace kelvaro::config {

class UniqueFd {
public:
    constexpr UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

    // Closes the descriptor now and reports close's own result (0 or -1 with
    // errno set), for callers that must know whether buffered data reached the file.
    int close() { return valid() ? ::close(std::exchange(fd_, -1)) : 0; }

    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

}  // namespace kelvaro::config
