/*
 * Creates the program's private folders and files with owner-only modes and turns each failing
 * system call into an error built from errno. Folders are made one path step at a time from the
 * top, so each parent exists before its child. Files are opened with O_CREAT, so the private mode
 * applies only when the call itself creates them.
 */
#include "config/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace kelvaro::config {
namespace {

namespace fs = std::filesystem;

std::unexpected<model::Error> system_failure(int error_number) {
    return std::unexpected(model::error_from_errno(error_number));
}

// One folder: made when missing, accepted when a folder (or a link to one) is there.
model::Result<void> create_one_directory(const fs::path& directory) {
    // EEXIST is the only failure accepted, and only after stat confirms a folder; stat follows
    // links, so a link to a folder also passes.
    if (::mkdir(directory.c_str(), kPrivateDirectoryMode) == 0) return {};
    if (errno != EEXIST) return system_failure(errno);
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0) return system_failure(errno);
    if (!S_ISDIR(info.st_mode)) return system_failure(ENOTDIR);
    return {};
}

}  // namespace

model::Result<void> create_private_directories(const fs::path& directory) {
    fs::path reached;
    for (const fs::path& part : directory) {
        reached /= part;
        // For "/a/b/" the parts are "/", "a", "b" and "", so "/" and the empty trailing part are
        // skipped, and "/a" and then "/a/b" are made.
        if (part.empty() || part == reached.root_path() || part == "." || part == "..") continue;
        if (auto made = create_one_directory(reached); !made) return made;
    }
    return {};
}

model::Result<UniqueFd> open_private_file(const fs::path& path, int flags) {
    UniqueFd fd(::open(path.c_str(), flags | O_CREAT | O_CLOEXEC, kPrivateFileMode));
    if (!fd.valid()) return system_failure(errno);
    return fd;
}

model::Result<void> create_private_file_if_missing(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode));
    // O_EXCL makes open fail with EEXIST when anything stands at the path, and that counts as
    // success; a newly created file's descriptor closes on return.
    if (fd.valid() || errno == EEXIST) return {};
    return system_failure(errno);
}

}  // namespace kelvaro::config
