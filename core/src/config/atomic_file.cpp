#include "config/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "config/private_files.hpp"
#include "config/unique_fd.hpp"

namespace kelvaro::config {
namespace {

namespace fs = std::filesystem;
using model::Error;

std::unexpected<Error> io_error(int error_number) { return std::unexpected(model::error_from_errno(error_number)); }

// Follows symbolic links (a bounded number, as the kernel does) so that the
// file behind a link is replaced rather than the link itself.
fs::path resolve_links(fs::path path) {
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(path, error)) || error) break;
        fs::path target = fs::read_symlink(path, error);
        if (error) break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

// A new file in the target's directory, removed again unless committed.
class TempFile {
public:
    static model::Result<TempFile> create_beside(const fs::path& target) {
        fs::path directory = target.parent_path().empty() ? fs::path(".") : target.parent_path();
        std::string stem = ".";
        stem.append(target.filename().string(), 0, 200);
        stem.append(".tmp-");
        for (int attempt = 0; attempt < 100; ++attempt) {
            fs::path candidate = directory / (stem + random_suffix());
            int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
            if (fd >= 0) return TempFile(std::move(candidate), UniqueFd(fd));
            if (errno != EEXIST) return io_error(errno);
        }
        return io_error(EEXIST);
    }

    TempFile(TempFile&& other) noexcept
        : path_(std::move(other.path_)), fd_(std::move(other.fd_)), committed_(std::exchange(other.committed_, true)) {}
    TempFile& operator=(TempFile&&) = delete;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        fd_.reset();
        if (!committed_) ::unlink(path_.c_str());
    }

    int fd() const { return fd_.get(); }
    const fs::path& path() const { return path_; }
    int close() { return fd_.close(); }
    void commit() { committed_ = true; }

private:
    TempFile(fs::path path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

    static std::string random_suffix() {
        static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::string suffix(8, 'x');
        for (char& c : suffix) c = alphabet[::arc4random_uniform(static_cast<std::uint32_t>(alphabet.size()))];
        return suffix;
    }

    fs::path path_;
    UniqueFd fd_;
    bool committed_ = false;
};

// Gives the new file, where permitted, the owner of the file it replaces.
// The mode is not copied: the new file stays owner-only (0600), whatever the
// old one allowed, as it holds the whole configuration.
void keep_owner(const fs::path& existing, int fd) {
    struct stat info {};
    if (::stat(existing.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    if (info.st_uid != ::geteuid() || info.st_gid != ::getegid()) {
        if (::fchown(fd, info.st_uid, info.st_gid) != 0) {
            // Only a privileged process may give a file away: keep our own owner.
        }
    }
}

model::Result<void> write_all(int fd, std::string_view contents) {
    while (!contents.empty()) {
        ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return io_error(errno);
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Makes the rename itself durable; a directory that cannot be synced only
// weakens that guarantee, so failures are ignored.
void sync_directory(const fs::path& file) {
    fs::path directory = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) ::fsync(fd.get());
}

}  // namespace

model::Result<void> replace_file(const fs::path& path, std::string_view contents) {
    fs::path target = resolve_links(path);
    auto temp = TempFile::create_beside(target);
    if (!temp) return std::unexpected(temp.error());
    keep_owner(target, temp->fd());
    if (auto written = write_all(temp->fd(), contents); !written) return written;
    if (::fsync(temp->fd()) != 0) return io_error(errno);
    if (temp->close() != 0) return io_error(errno);
    if (::rename(temp->path().c_str(), target.c_str()) != 0) return io_error(errno);
    temp->commit();
    sync_directory(target);
    return {};
}

}  // namespace kelvaro::config
